pub const C@i@: &str = unvell::concatvell!("
        first line of entry ", @i@, "
          indented second line
        third line
        ");
