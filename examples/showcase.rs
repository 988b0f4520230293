//! Every macro of unvell once, printing what it produced.
//!
//! Run with `cargo run --offline --example showcase`.

use std::fmt::Write as _;
use std::io::Write as _;

use unvell::{callvell, concatvell, eprintvell, formatvell, printvell, unvell, writevell};

fn main() {
    let plain = unvell!(
        "
        A literal indented with the code around it.
          Relative indentation stays.
        "
    );
    println!("unvell!       -> {:?}", plain);

    let bytes = unvell!(
        br#"
        raw "bytes"
        "#
    );
    println!("unvell! (br)  -> {:?}", String::from_utf8_lossy(bytes));

    let name = "showcase";
    let formatted = formatvell!(
        "
        Hello from {name}!
          {} + {} = {}
        ",
        2,
        2,
        2 + 2
    );
    println!("formatvell!   -> {:?}", formatted);

    print!("printvell!    -> ");
    printvell!(
        "
        printed by {name}
        "
    );

    eprintvell!(
        "
        eprintvell!   -> this line went to standard error
        "
    );

    let mut text = String::new();
    writevell!(
        text,
        "
        written into a {}
        ",
        "String"
    )
    .unwrap();
    println!("writevell!    -> {:?}", text);

    let mut buffer: Vec<u8> = Vec::new();
    writevell!(
        buffer,
        "
        written into a Vec<u8> of {} bytes
        ",
        "some"
    )
    .unwrap();
    println!("writevell!    -> {:?}", String::from_utf8_lossy(&buffer));

    const JOINED: &str = concatvell!(
        "
        first: ",
        1,
        "
        second line, own indentation
        ",
        true
    );
    println!("concatvell!   -> {:?}", JOINED);

    // Any macro that takes a format string, one of your own included.
    macro_rules! shout {
        ($($arg:tt)*) => {
            format!($($arg)*).to_uppercase()
        };
    }
    let shouted = callvell!(
        shout,
        "
        handed to a macro of {}
          as one format string
        ",
        "your own"
    );
    println!("callvell!     -> {:?}", shouted);
}
