//! The cases of tests/agree/cases.txt: which macro, what is expected of
//! it, and its input; and places in that input.

use std::fmt;

/// The macro of kind `kind`, in MacroKind order: the kind the model driver
/// takes.
pub fn macro_name(kind: usize) -> String {
    crate::support::macro_names().swap_remove(kind)
}
pub const PRINT: usize = 2;
pub const EPRINT: usize = 3;
pub const WRITE: usize = 4;

#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Expect {
    Ok,
    Error,
    Downstream,
}

pub struct Case {
    pub line: usize,
    pub kind: usize,
    pub expect: Expect,
    pub note: String,
    pub text: String,
}

impl Case {
    pub fn title(&self) -> String {
        format!(
            "cases.txt:{} {}! {:?}: {}",
            self.line,
            macro_name(self.kind),
            self.expect,
            self.note
        )
    }
}

/// Where a token or diagnostic sits: bytes of the case's input, or the
/// call site (in rustc, the whole invocation).
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Place {
    CallSite,
    Range(usize, usize),
}

impl fmt::Display for Place {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Place::CallSite => write!(f, "call_site"),
            Place::Range(b, e) => write!(f, "{}..{}", b, e),
        }
    }
}

pub fn parse_place(text: &str) -> Result<Place, String> {
    if text == "call_site" {
        return Ok(Place::CallSite);
    }
    let (b, e) = text
        .split_once("..")
        .ok_or_else(|| format!("bad span `{}`", text))?;
    let number = |s: &str| {
        s.parse::<usize>()
            .map_err(|_| format!("bad span `{}`", text))
    };
    Ok(Place::Range(number(b)?, number(e)?))
}

pub fn parse_cases(text: &str) -> Vec<Case> {
    let mut cases: Vec<Case> = Vec::new();
    let mut body: Option<Vec<&str>> = None;
    for (index, line) in text.split('\n').enumerate() {
        let header = match line.strip_prefix("=== ") {
            Some(header) => header,
            None => {
                if let Some(lines) = body.as_mut() {
                    lines.push(line);
                }
                continue;
            }
        };
        if let (Some(lines), Some(case)) = (body.take(), cases.last_mut()) {
            case.text = lines.join("\n");
        }
        let (head, note) = header.split_once(" -- ").unwrap_or((header, ""));
        let mut words = head.split_whitespace();
        let name = words.next().unwrap_or("");
        let kind = crate::support::macro_names()
            .iter()
            .position(|m| name.strip_suffix('!') == Some(m.as_str()))
            .unwrap_or_else(|| panic!("cases.txt:{}: unknown macro `{}`", index + 1, name));
        let expect = match words.next() {
            Some("ok") => Expect::Ok,
            Some("error") => Expect::Error,
            Some("downstream") => Expect::Downstream,
            other => panic!("cases.txt:{}: unknown expectation {:?}", index + 1, other),
        };
        cases.push(Case {
            line: index + 1,
            kind,
            expect,
            note: note.trim().to_string(),
            text: String::new(),
        });
        body = Some(Vec::new());
    }
    if let (Some(lines), Some(case)) = (body, cases.last_mut()) {
        let mut text = lines.join("\n");
        if text.ends_with('\n') {
            text.pop(); // the file's own final line break
        }
        case.text = text;
    }
    cases
}
