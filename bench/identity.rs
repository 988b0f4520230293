// The floor for a macro call: a proc macro that hands its input back
// untouched. Compiled by compile.sh with plain rustc.
extern crate proc_macro;

#[proc_macro]
pub fn identity(input: proc_macro::TokenStream) -> proc_macro::TokenStream {
    input
}
