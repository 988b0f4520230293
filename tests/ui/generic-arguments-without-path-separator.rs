// Inside a `::<...>` list only `::<` opens a nested list, but every `>`
// closes one: the `>` of `Vec<u8>` closes the turbofish, and the comma
// after it ends the destination. Writing `Vec::<u8>` keeps the count.
use unvell::writevell;

trait Pick {
    fn pick<A, B>(&mut self) -> &mut Self {
        self
    }
}

impl Pick for String {}

pub fn nested_type_without_turbofish(out: &mut String) -> std::fmt::Result {
    writevell!(out.pick::<Vec<u8>, u8>(), "text")
}
