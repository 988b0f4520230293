//! Each macro hands its input back untouched. The kinds that forward to a
//! standard macro hand it to that macro untouched (`format! { input }`), as
//! unvell's expansion does, so the expansion stays valid Rust and the
//! standard macro's own cost is on both sides of every comparison.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Punct, Spacing, Span, TokenStream, TokenTree};

/// `name! { input }`, everything at the call site.
fn invoke(name: &str, input: TokenStream) -> TokenStream {
    [
        TokenTree::Ident(Ident::new(name, Span::call_site())),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Brace, input)),
    ]
    .into_iter()
    .collect()
}

#[proc_macro]
pub fn unvell(input: TokenStream) -> TokenStream {
    input
}

#[proc_macro]
pub fn formatvell(input: TokenStream) -> TokenStream {
    invoke("format", input)
}

#[proc_macro]
pub fn printvell(input: TokenStream) -> TokenStream {
    invoke("print", input)
}

#[proc_macro]
pub fn eprintvell(input: TokenStream) -> TokenStream {
    invoke("eprint", input)
}

#[proc_macro]
pub fn writevell(input: TokenStream) -> TokenStream {
    invoke("write", input)
}

#[proc_macro]
pub fn concatvell(input: TokenStream) -> TokenStream {
    invoke("concat", input)
}
