//! The crates a user would write, from the files in bench/templates: each
//! depends on unvell or a floor under the name `unvell`, so the very same
//! source compiles against either.

use std::fs;
use std::io;
use std::path::Path;

const MANIFEST: &str = include_str!("../../templates/Cargo.toml.in");
const PRELUDE: &str = include_str!("../../templates/prelude.rs");
pub const TINY: &str = include_str!("../../templates/tiny.rs");
const BIG: &str = include_str!("../../templates/big_literal.rs");
const BIG_LINES: &str = include_str!("../../templates/big-lines.txt");

/// One macro the bench measures, and one invocation of it as user code
/// writes it: a literal indented with the code around it, numbered `@i@`;
/// the formatting kinds take two arguments.
#[derive(Clone, Copy)]
pub struct Kind {
    pub name: &'static str,
    template: &'static str,
}

/// Every macro but `callvell!`, which expands as `formatvell!` does.
pub const KINDS: [Kind; 6] = [
    Kind {
        name: "unvell",
        template: include_str!("../../templates/unvell.rs"),
    },
    Kind {
        name: "formatvell",
        template: include_str!("../../templates/formatvell.rs"),
    },
    Kind {
        name: "printvell",
        template: include_str!("../../templates/printvell.rs"),
    },
    Kind {
        name: "eprintvell",
        template: include_str!("../../templates/eprintvell.rs"),
    },
    Kind {
        name: "writevell",
        template: include_str!("../../templates/writevell.rs"),
    },
    Kind {
        name: "concatvell",
        template: include_str!("../../templates/concatvell.rs"),
    },
];

impl Kind {
    fn invocation(self, i: usize) -> String {
        self.template.replace("@i@", &i.to_string())
    }
}

/// What a user crate's `unvell` is.
#[derive(Clone, Copy, PartialEq, Eq, Hash, Debug)]
pub enum Side {
    Unvell,
    FloorCxx,
    Identity,
    Reparse,
    /// The reparse floor changing one letter first (see floors/reparse).
    Rewrite,
}

impl Side {
    pub fn name(self) -> &'static str {
        match self {
            Side::Unvell => "unvell",
            Side::FloorCxx => "floor-cxx",
            Side::Identity => "identity",
            Side::Reparse => "reparse",
            Side::Rewrite => "rewrite",
        }
    }

    fn dependency(self, repo: &Path) -> String {
        let floor = |name: &str| toml_string(&repo.join("bench/floors").join(name));
        match self {
            Side::Unvell => format!("unvell = {{ path = {} }}", toml_string(repo)),
            Side::FloorCxx => format!("unvell = {{ path = {}, package = \"unvell-floor-cxx\" }}", floor("floor-cxx")),
            Side::Identity => format!("unvell = {{ path = {}, package = \"unvell-floor-identity\" }}", floor("identity")),
            Side::Reparse => format!("unvell = {{ path = {}, package = \"unvell-floor-reparse\" }}", floor("reparse")),
            Side::Rewrite => format!(
                "unvell = {{ path = {}, package = \"unvell-floor-reparse\", features = [\"rewrite\"] }}",
                floor("reparse")
            ),
        }
    }
}

fn toml_string(path: &Path) -> String {
    format!(
        "\"{}\"",
        path.display()
            .to_string()
            .replace('\\', "\\\\")
            .replace('"', "\\\"")
    )
}

/// A library crate at `dir` whose `unvell` is `side`, with `source` as its
/// lib.rs.
pub fn new_crate(dir: &Path, side: Side, repo: &Path, source: &str) -> io::Result<()> {
    fs::create_dir_all(dir.join("src"))?;
    fs::write(
        dir.join("Cargo.toml"),
        MANIFEST.replace("@dependency@", &side.dependency(repo)),
    )?;
    fs::write(dir.join("src/lib.rs"), source)
}

/// `per_kind` invocations of each macro, the kinds in turn.
pub fn each_kind(per_kind: usize) -> String {
    let mut s = String::from(PRELUDE);
    for i in 0..per_kind {
        for k in KINDS {
            s += &k.invocation(i);
        }
    }
    s
}

/// `n` invocations, the kinds in turn.
pub fn mixed(n: usize) -> String {
    let mut s = String::from(PRELUDE);
    for i in 0..n {
        s += &KINDS[i % KINDS.len()].invocation(i);
    }
    s
}

/// `n` invocations of `kind`.
pub fn only(kind: Kind, n: usize) -> String {
    let mut s = String::from(PRELUDE);
    for i in 0..n {
        s += &kind.invocation(i);
    }
    s
}

/// A crate with one `unvell!` of `mib` MiB of indented code-like text:
/// lines of big-lines.txt indented by 4 to 12 blanks, one in eight blank,
/// picked by a fixed linear congruential sequence, so every run and every
/// version of the bench expands the same text.
pub fn big(mib: usize) -> String {
    let fragments: Vec<&str> = BIG_LINES.lines().collect();
    let size = mib << 20;
    let mut text = String::with_capacity(size + 256);
    let mut s: u64 = 12345;
    while text.len() < size {
        s = (s * 69069 + 1) % (1 << 32);
        let pick = (s / 256) as usize;
        if pick % 8 != 0 {
            let indent = 4 + pick % 9;
            text.extend(std::iter::repeat(' ').take(indent));
            text += fragments[(pick / 16) % fragments.len()];
        }
        text.push('\n');
    }
    BIG.replace("@text@", &text)
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn invocations_are_numbered_everywhere() {
        for k in KINDS {
            let one = k.invocation(7);
            assert!(!one.contains("@i@") && one.contains("7"), "{}", k.name);
            assert!(one.contains(&format!("unvell::{}!(", k.name)), "{}", k.name);
        }
        assert_eq!(mixed(12).matches("unvell::").count(), 12);
        assert_eq!(each_kind(3).matches("unvell::concatvell!").count(), 3);
        assert_eq!(only(KINDS[4], 5).matches("unvell::writevell!").count(), 5);
    }

    #[test]
    fn the_big_literal_is_indented_code() {
        let src = big(1);
        let body = &src[src.find("(\"\n").unwrap() + 3..src.rfind("    \");").unwrap()];
        assert!(body.len() >= 1 << 20 && body.len() < (1 << 20) + 100);
        let lines: Vec<&str> = body.lines().collect();
        let blank = lines.iter().filter(|l| l.is_empty()).count();
        assert!(
            blank > lines.len() / 12 && blank < lines.len() / 6,
            "{} of {}",
            blank,
            lines.len()
        );
        for line in lines.iter().filter(|l| !l.is_empty()) {
            let indent = line.len() - line.trim_start_matches(' ').len();
            assert!((4..=12).contains(&indent), "{:?}", line);
            assert!(
                BIG_LINES.lines().any(|f| f == &line[indent..]),
                "{:?}",
                line
            );
        }
        assert!(src.ends_with("BIG.len()\n}\n"));
    }

    #[test]
    fn the_big_literal_is_the_one_every_run_measured() {
        // The text the bench has always expanded, so figures of two
        // versions compare: its first lines and its size at 16 MiB.
        let src = big(16);
        let head = concat!(
            "pub const BIG: &str = unvell::unvell!(\"\n",
            "          SELECT id, name FROM users WHERE id = 42\n",
            "           SELECT id, name FROM users WHERE id = 42\n",
            "        // the cache is cold here: fill it before the loop\n",
            "        return Err(Error::new(span, message));\n",
        );
        assert!(src.starts_with(head), "{}", &src[..300]);
        assert_eq!(src.len(), 16_777_337);
    }

    #[test]
    fn manifests_name_the_side() {
        let repo = Path::new("/r");
        assert_eq!(Side::Unvell.dependency(repo), "unvell = { path = \"/r\" }");
        assert!(Side::Rewrite
            .dependency(repo)
            .contains("/r/bench/floors/reparse\", package = \"unvell-floor-reparse\", features"));
        assert!(MANIFEST.contains("@dependency@") && MANIFEST.contains("[workspace]"));
    }
}
