//! The parts of a run, one a file, each adding its rows to the table.

pub mod big;
pub mod check;
pub mod cold;
pub mod expand;
pub mod total;
pub mod unindent;
