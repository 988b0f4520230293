// The codes of core/abi.h, named once on the Rust side. tests/abi_codes.rs
// reads the header and checks every value here against it.

pub const TREE_GROUP: u32 = 1;
pub const TREE_IDENT: u32 = 2;
pub const TREE_PUNCT: u32 = 3;
pub const TREE_LITERAL: u32 = 4;

pub const DELIMITER_PARENTHESIS: u32 = 1;
pub const DELIMITER_BRACE: u32 = 2;
pub const DELIMITER_BRACKET: u32 = 3;
pub const DELIMITER_NONE: u32 = 4;

pub const SPACING_JOINT: u32 = 1;
pub const SPACING_ALONE: u32 = 2;

pub const MACRO_UNVELL: u32 = 0;
pub const MACRO_FORMATVELL: u32 = 1;
pub const MACRO_PRINTVELL: u32 = 2;
pub const MACRO_EPRINTVELL: u32 = 3;
pub const MACRO_WRITEVELL: u32 = 4;
pub const MACRO_CONCATVELL: u32 = 5;
pub const MACRO_CALLVELL: u32 = 6;
// Read by the check against the header only.
#[allow(dead_code)]
pub const MACRO_COUNT: u32 = 7;

pub const SPAN_CALL_SITE: u32 = 1;

pub const OUT_TOKEN: u32 = 1;
pub const OUT_IDENT: u32 = 2;
pub const OUT_PUNCT: u32 = 3;
pub const OUT_GROUP: u32 = 4;
pub const OUT_END: u32 = 5;
pub const OUT_STRING: u32 = 6;

// The layouts of abi.h's structs on 64-bit hosts: the sizes checked against
// the Rust types as the crate compiles (ffi.rs), the offsets by a test.
#[allow(dead_code)] // read by a const assertion, which rustc 1.63 does not count
pub const LAYOUT_BYTES_SIZE: u32 = 16;
#[cfg(test)]
pub const LAYOUT_BYTES_LEN: u32 = 8;
#[allow(dead_code)] // read by a const assertion, which rustc 1.63 does not count
pub const LAYOUT_TREE_SIZE: u32 = 16;
#[cfg(test)]
pub const LAYOUT_TREE_SPAN: u32 = 12;
#[allow(dead_code)] // read by a const assertion, which rustc 1.63 does not count
pub const LAYOUT_TREES_SIZE: u32 = 16;
#[cfg(test)]
pub const LAYOUT_TREES_FIRST: u32 = 8;
#[cfg(test)]
pub const LAYOUT_TREES_COUNT: u32 = 12;
#[allow(dead_code)] // read by a const assertion, which rustc 1.63 does not count
pub const LAYOUT_OUT_SIZE: u32 = 32;
#[cfg(test)]
pub const LAYOUT_OUT_SPAN: u32 = 12;
#[cfg(test)]
pub const LAYOUT_OUT_TEXT: u32 = 16;
#[allow(dead_code)] // read by a const assertion, which rustc 1.63 does not count
pub const LAYOUT_POSITION_SIZE: u32 = 24;
#[cfg(test)]
pub const LAYOUT_POSITION_FILE: u32 = 8;
