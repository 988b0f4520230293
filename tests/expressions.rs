//! Where one expression ends, as rustc's parser decides it: each argument
//! below is one expression to rustc, and the crate must split the
//! arguments where rustc does. A wrong split fails to compile or gives
//! another text than the standard macro.

#![allow(
    clippy::all,
    unused_parens,
    unused_comparisons,
    unused_unsafe,
    clippy::nonminimal_bool
)]

use std::collections::HashMap;
use std::fmt::Write as _;

use unvell::{callvell, eprintvell, formatvell, printvell, writevell};

mod k {
    pub fn f() -> u8 {
        2
    }
}

struct W<A, B>(A, B);
impl<A: Default, B: Default> W<A, B> {
    fn get() -> usize {
        7
    }
}

type Id<T> = T;

trait Tr<A, B> {
    const C: usize;
}
impl Tr<u8, u16> for u32 {
    const C: usize = 9;
}

/// Each row: the arguments after a format string of two placeholders, the
/// crate's text and the standard macro's, compiled the same.
macro_rules! same {
    ($($args:tt)*) => {{
        let got = formatvell!("
            {} | {}
            ", $($args)*);
        let want = format!("{} | {}\n", $($args)*);
        assert_eq!(got, want, "formatvell!({})", stringify!($($args)*));
        let mut out = String::new();
        writevell!(out, "
            {} | {}
            ", $($args)*).unwrap();
        assert_eq!(out, want, "writevell!({})", stringify!($($args)*));
        assert_eq!(callvell!(format, "{} | {}\n", $($args)*), want);
        printvell!("{} | {}", $($args)*);
        eprintvell!("{} | {}", $($args)*);
    }};
}

#[test]
#[rustfmt::skip]
fn arguments_split_where_rustc_splits_them() {
    let (x, y, z) = (3u8, 4u8, 5u8);
    let a = 1u32;
    let b = 2u32;
    // After an operand `<` compares, a path's included.
    same!(u8::MAX < z, y);
    same!(k::f() < 3, y);
    same!(if i32::MAX < a as i32 { 1 } else { 2 }, y);
    same!(a < b, b > a);
    same!(a << b, a <= b);
    same!(a < -(b as i32) as u32, 0);
    same!(x.max(y) < z, 1);
    // Where an operand begins `<` opens a qualified path.
    same!(&mut <HashMap<u8, u8>>::new().len(), y);
    same!(<W<u8, u8>>::get(), y);
    same!(1 + <W<u8, u8>>::get(), y);
    same!(1 - <u32 as Tr<u8, u16>>::C as i32, y);
    same!(2 * <u32 as Tr<u8, u16>>::C, y);
    same!(!<u8>::MAX, y);
    same!(-<i8>::MAX, y);
    same!(a == <u32 as Default>::default(), y);
    same!(true && <bool as Default>::default(), y);
    same!((0..<W<u8, u8>>::get()).len(), y);
    same!(a < <u32 as Default>::default(), y);
    // A type follows `as`.
    same!(x as u64 as u8, y);
    same!(a as usize + <W<u8, u8>>::get(), y);
    same!((a as u8) < x, y);
    // After a cast's type `<=` and `<<=` are operators, and so is `<` after
    // the type's own arguments.
    same!(x as u8 <= y, z);
    same!(a as i64 <= -1, y);
    same!(x as u8 as u16 <= 4, z);
    same!(if x as u8 <= y { 1 } else { 2 }, z);
    same!({ let mut s = x as u32; s <<= 1; s as u8 <= y }, z);
    same!(x as Id<u8> < y, z);
    same!(x as Id<u8> <= y, z);
    same!(x as Id<Id<u8>> < y, z);
    same!(k::f as fn() -> u8 as usize <= 0, z);
    // Block-like operands go on after their block in an argument.
    same!(if a < b { 1 } else { 2 } - 1, z);
    same!(match a { 1 => 2, _ => 3 } + 1, z);
    same!(unsafe { a } + 1, z);
    same!('l: loop { break 'l a }, z);
    same!(W::<u8, u8>::get() + 1, z);
    same!(if let Some(v) = Some(x) { v } else { 0 }, z);
    same!(W(x, y).0, z);
    same!(true as u8 + 1, z);
    same!(unsafe { a } as u8, z);
    same!(<u8>::MAX as u16 <= 3, z);
    same!(Vec::<u8>::new().len() as u8 <= 1, z);
    // A closure's parameters keep their commas.
    same!((|p: u8, q: u8| p + q)(x, y), z);
    same!([1u8, 2].iter().map(|v| v * 2).count(), z);
    same!(Some(x).map(|v: u8| v < y).unwrap(), z);
    // Turbofish and nested lists.
    same!(Vec::<HashMap<u8, u8>>::new().len(), y);
    same!(std::mem::size_of::<HashMap<u8, u8>>() > 0, y);
}

#[test]
#[rustfmt::skip]
fn named_arguments_after_qualified_paths() {
    let got = formatvell!("
        {k} {j}
        ", k = <HashMap<u8, u8>>::new().len(), j = <W<u8, u8>>::get());
    assert_eq!(got, "0 7\n");
}

/// The writer's destination is one expression too.
#[test]
#[rustfmt::skip]
fn destinations_end_where_rustc_ends_them() {
    let mut one = String::new();
    let mut two = String::new();
    let pick = true;
    writevell!(if pick { &mut one } else { &mut two }, "
        a
        ").unwrap();
    writevell!(*&mut two, "
        b {}
        ", 1).unwrap();
    fn first<'a>(s: &'a mut String, _n: u8) -> &'a mut String {
        s
    }
    writevell!((|s, n: u8| first(s, n))(&mut one, 0), "
        c
        ").unwrap();
    let mut outs: Vec<String> = vec![String::new()];
    writevell!(outs[<u32 as Tr<u8, u16>>::C - 9], "
        d
        ").unwrap();
    let (x, y) = (1u8, 2u8);
    writevell!(if x as u8 <= y { &mut one } else { &mut two }, "
        e {}
        ", x as u8 <= y).unwrap();
    assert_eq!(one, "a\nc\ne true\n");
    assert_eq!(two, "b 1\n");
    assert_eq!(outs[0], "d\n");
}
