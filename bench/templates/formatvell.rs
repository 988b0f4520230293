pub fn f@i@(x: u32, y: &str) -> String {
    unvell::formatvell!("
        entry @i@: {} and {}
          indented second line
        third line
        ", x, y)
}
