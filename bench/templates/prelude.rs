#![allow(unused)]
use std::fmt::Write;

