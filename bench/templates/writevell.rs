pub fn w@i@(out: &mut String, x: u32, y: &str) -> std::fmt::Result {
    unvell::writevell!(out, "
        entry @i@: {} and {}
          indented second line
        third line
        ", x, y)
}
