// The C ABI of core/abi.h as plain Rust data: its codes, named once on
// the Rust side, and the `repr(C)` types that cross it. Nothing here reads
// through a pointer, so nothing here is unsafe; the shims in `ffi` do that.
// tests/abi_codes.rs of the unvell crate reads the header and holds every
// code of `CODES` to it.

use std::ptr;

/// Declares each code as a `u32` constant, and `CODES`, every code by
/// name, which a test holds to the header's.
macro_rules! codes {
    ($($name:ident = $value:literal,)*) => {
        $(pub const $name: u32 = $value;)*

        /// Every code above, by name without the header's `UNVELL_`.
        pub const CODES: &[(&str, u32)] = &[$((stringify!($name), $name),)*];
    };
}

// The layouts (LAYOUT_*) are those of abi.h's structs on 64-bit hosts:
// the sizes checked against the types below as the crate compiles, the
// offsets by a test.
codes! {
    TREE_GROUP = 1,
    TREE_IDENT = 2,
    TREE_PUNCT = 3,
    TREE_LITERAL = 4,

    DELIMITER_PARENTHESIS = 1,
    DELIMITER_BRACE = 2,
    DELIMITER_BRACKET = 3,
    DELIMITER_NONE = 4,

    SPACING_JOINT = 1,
    SPACING_ALONE = 2,

    MACRO_UNVELL = 0,
    MACRO_FORMATVELL = 1,
    MACRO_PRINTVELL = 2,
    MACRO_EPRINTVELL = 3,
    MACRO_WRITEVELL = 4,
    MACRO_CONCATVELL = 5,
    MACRO_CALLVELL = 6,
    MACRO_COUNT = 7,

    SPAN_CALL_SITE = 1,

    OUT_TOKEN = 1,
    OUT_IDENT = 2,
    OUT_PUNCT = 3,
    OUT_GROUP = 4,
    OUT_END = 5,
    OUT_STRING = 6,

    LAYOUT_BYTES_SIZE = 16,
    LAYOUT_BYTES_LEN = 8,
    LAYOUT_TREE_SIZE = 16,
    LAYOUT_TREE_SPAN = 12,
    LAYOUT_TREES_SIZE = 16,
    LAYOUT_TREES_FIRST = 8,
    LAYOUT_TREES_COUNT = 12,
    LAYOUT_OUT_SIZE = 32,
    LAYOUT_OUT_SPAN = 12,
    LAYOUT_OUT_TEXT = 16,
    LAYOUT_POSITION_SIZE = 24,
    LAYOUT_POSITION_FILE = 8,
}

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
