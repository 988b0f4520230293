// The C ABI of core/abi.h as plain Rust data: its codes, named once on
// the Rust side, and the `repr(C)` types that cross it. Nothing here reads
// through a pointer, so nothing here is unsafe; the shims in `ffi` do that.
// tests/abi_codes.rs reads the header and holds every code here to it.

use std::ptr;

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
// the types below as the crate compiles, the offsets by a test.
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

/// `unvell_bytes`: a view of UTF-8 text that someone else owns.
#[repr(C)]
#[derive(Clone, Copy)]
pub struct Bytes {
    pub ptr: *const u8,
    pub len: usize,
}

impl Bytes {
    pub const EMPTY: Bytes = Bytes {
        ptr: ptr::NonNull::<u8>::dangling().as_ptr(),
        len: 0,
    };

    /// A view of `text`, valid for as long as `text` is not dropped or
    /// changed; the view itself does not hold it.
    pub fn of(text: &str) -> Bytes {
        Bytes {
            ptr: text.as_ptr(),
            len: text.len(),
        }
    }
}

/// `unvell_tree`: what the core knows of a token without asking. abi.h
/// gives a punctuation's character and a group's delimiter one place, in
/// a union of two `uint32_t`; here that place is `detail`, a plain `u32`,
/// with the same layout and no unsafe read.
#[repr(C)]
#[derive(Clone, Copy)]
pub struct Tree {
    pub kind: u32,
    /// PUNCT: the character; GROUP: its DELIMITER_* value; else 0.
    pub detail: u32,
    pub spacing: u32,
    pub span: u32,
}

/// `unvell_trees`: tokens `first`, `first + 1`, ... described in a row.
#[repr(C)]
pub struct Trees {
    pub trees: *const Tree,
    pub first: u32,
    pub count: u32,
}

impl Trees {
    pub const EMPTY: Trees = Trees {
        trees: ptr::NonNull::<Tree>::dangling().as_ptr(),
        first: 0,
        count: 0,
    };

    /// The row `trees`, numbered from `first`.
    pub fn of(trees: &[Tree], first: u32) -> Trees {
        Trees {
            trees: trees.as_ptr(),
            first,
            count: trees.len() as u32,
        }
    }
}

/// `unvell_out`: one step of the expansion. abi.h's two unions, all of
/// `uint32_t` members, are the plain `u32`s `subject` and `modifier`:
/// whichever member the op names, its bits are a valid `u32`.
#[repr(C)]
pub struct Out {
    pub op: u32,
    /// TOKEN: the host token; PUNCT: the character; GROUP: its
    /// DELIMITER_* value.
    pub subject: u32,
    /// PUNCT: its SPACING_* value; GROUP: the number of trees directly
    /// inside it.
    pub modifier: u32,
    pub span: u32,
    pub text: Bytes,
}

/// `unvell_position`: where a token starts in its file.
#[repr(C)]
pub struct Position {
    pub line: u32,
    pub column: u32,
    pub file: Bytes,
}

// The sizes abi.h gives its structs, which the core asserts too; a type
// that drifts from them fails to compile.
#[cfg(target_pointer_width = "64")]
const _: () = {
    use std::mem::size_of;
    assert!(size_of::<Bytes>() == LAYOUT_BYTES_SIZE as usize);
    assert!(size_of::<Tree>() == LAYOUT_TREE_SIZE as usize);
    assert!(size_of::<Trees>() == LAYOUT_TREES_SIZE as usize);
    assert!(size_of::<Out>() == LAYOUT_OUT_SIZE as usize);
    assert!(size_of::<Position>() == LAYOUT_POSITION_SIZE as usize);
};

#[cfg(all(test, target_pointer_width = "64"))]
mod tests {
    use super::*;
    use std::mem::size_of;

    /// Where `field` lies in `whole`, in bytes.
    fn offset<T, F>(whole: &T, field: &F) -> u32 {
        (field as *const F as usize - whole as *const T as usize) as u32
    }

    /// The Rust types as abi.h lays the structs out, which the core checks
    /// with static_assert against the same table.
    #[test]
    fn layouts_are_the_headers() {
        let bytes = Bytes::EMPTY;
        let tree = Tree {
            kind: 0,
            detail: 0,
            spacing: 0,
            span: 0,
        };
        let trees = Trees::of(&[], 0);
        let out = Out {
            op: 0,
            subject: 0,
            modifier: 0,
            span: 0,
            text: Bytes::EMPTY,
        };
        let position = Position {
            line: 0,
            column: 0,
            file: Bytes::EMPTY,
        };
        let got = [
            size_of::<Bytes>() as u32,
            offset(&bytes, &bytes.len),
            size_of::<Tree>() as u32,
            offset(&tree, &tree.span),
            size_of::<Trees>() as u32,
            offset(&trees, &trees.first),
            offset(&trees, &trees.count),
            size_of::<Out>() as u32,
            offset(&out, &out.span),
            offset(&out, &out.text),
            size_of::<Position>() as u32,
            offset(&position, &position.file),
        ];
        let want = [
            LAYOUT_BYTES_SIZE,
            LAYOUT_BYTES_LEN,
            LAYOUT_TREE_SIZE,
            LAYOUT_TREE_SPAN,
            LAYOUT_TREES_SIZE,
            LAYOUT_TREES_FIRST,
            LAYOUT_TREES_COUNT,
            LAYOUT_OUT_SIZE,
            LAYOUT_OUT_SPAN,
            LAYOUT_OUT_TEXT,
            LAYOUT_POSITION_SIZE,
            LAYOUT_POSITION_FILE,
        ];
        assert_eq!(got, want);
    }
}
