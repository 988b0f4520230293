pub const P: &str = unvell::unvell!("x");
