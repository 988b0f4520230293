pub fn e@i@(x: u32, y: &str) {
    unvell::eprintvell!("
        entry @i@: {} and {}
          indented second line
        third line
        ", x, y)
}
