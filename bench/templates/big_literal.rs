pub const BIG: &str = unvell::unvell!("
@text@    ");

pub fn big_len() -> usize {
    BIG.len()
}
