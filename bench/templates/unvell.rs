pub const P@i@: &str = unvell::unvell!("
        first line of entry @i@
          indented second line
        third line
        ");
