pub fn p@i@(x: u32, y: &str) {
    unvell::printvell!("
        entry @i@: {} and {}
          indented second line
        third line
        ", x, y)
}
