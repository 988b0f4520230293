//! Comparing the two sides: successful cases by running the real macro and
//! the pasted model expansion side by side, failing ones by the
//! diagnostics rustc gives for each, traced back to the input.

use std::collections::HashMap;
use std::fs;
use std::path::Path;
use std::process::Command;

use crate::cases::{Case, Place};
use crate::model::Token;
use crate::rustc::{case_offsets, invocation, push_block, single_file, Diagnostic, Rustc, PRELUDE};

/// Splits what the generated program wrote into `(case, side)` records.
pub fn records(stream: &str, into: &mut HashMap<(usize, String), String>) {
    for record in stream.split('\u{1e}').skip(1) {
        let (head, payload) = record.split_once('\u{1f}').unwrap_or((record, ""));
        let (id, side) = head.split_once(' ').unwrap_or((head, ""));
        let id = id.parse().expect("a case number in a record");
        into.insert((id, side.to_string()), payload.to_string());
    }
}

/// Compares the successful cases: one program holds the real macro and the
/// pasted model expansion of each, side by side, and records both. Cases
/// whose code does not compile are reported and left out, so that they
/// hide no other case's values.
pub fn check_ok(
    rustc: &Rustc,
    dir: &Path,
    oks: &[(usize, &Case, &str)],
    failures: &mut Vec<String>,
) {
    let mut left: Vec<&(usize, &Case, &str)> = oks.iter().collect();
    let program = loop {
        let mut file = String::from(PRELUDE);
        file.push_str("fn main() {\n");
        let mut blocks = Vec::new();
        for (id, case, model) in &left {
            let first = file.len();
            push_block(&mut file, *id, "real", case.kind, &invocation(case));
            push_block(&mut file, *id, "model", case.kind, model);
            blocks.push((first..file.len(), *id));
        }
        file.push_str("}\n");
        let source = dir.join("agree_ok.rs");
        fs::write(&source, &file).expect("the scratch directory is writable");
        let program = dir.join("agree_ok");
        let (compiled, errors) = rustc.compile(&source, &program, true);
        if compiled {
            break program;
        }
        let mut broken = Vec::new();
        for error in &errors {
            let line = file[..error.start.min(file.len())].matches('\n').count() + 1;
            let block = blocks
                .iter()
                .find(|(bytes, _)| bytes.contains(&error.start));
            let case = block.and_then(|(_, id)| left.iter().find(|c| c.0 == *id));
            let title = case.map_or_else(|| "the generated program".to_string(), |c| c.1.title());
            failures.push(format!(
                "{}\n    does not compile: {} (agree_ok.rs:{})",
                title, error.message, line
            ));
            broken.extend(block.map(|(_, id)| *id));
        }
        if broken.is_empty() {
            failures.push(format!(
                "the program of successful cases does not compile (generated in {})",
                dir.display()
            ));
            return;
        }
        left.retain(|c| !broken.contains(&c.0));
    };
    let output = Command::new(&program)
        .output()
        .expect("the program of successful cases runs");
    assert!(
        output.status.success(),
        "the program of successful cases failed: {}",
        String::from_utf8_lossy(&output.stderr)
    );
    let mut got = HashMap::new();
    records(&String::from_utf8_lossy(&output.stdout), &mut got);
    records(&String::from_utf8_lossy(&output.stderr), &mut got);
    for (id, case, model) in left {
        let real = got.get(&(*id, "real".to_string()));
        let pasted = got.get(&(*id, "model".to_string()));
        if real.is_none() || real != pasted {
            failures.push(format!(
                "{}\n    real macro:  {:?}\n    model ({}): {:?}",
                case.title(),
                real,
                model,
                pasted
            ));
            continue;
        }
        println!(
            "{}\n    both: {:?}",
            case.title(),
            real.map_or("", |r| r.as_str())
        );
    }
}

/// The place of a diagnostic in a file holding one case at `open`.
pub fn place_in_case(error: &Diagnostic, open: usize, len: usize, call: Place) -> Option<Place> {
    if call == Place::Range(error.start, error.end) {
        return Some(Place::CallSite);
    }
    if error.start >= open && error.end <= open + len {
        return Some(Place::Range(error.start - open, error.end - open));
    }
    None
}

/// Where in the input a diagnostic placed at `[start, end)` of the pasted
/// model expansion points: from the span of the tree rendered starting at
/// `start` to that of the tree rendered ending at `end`. A diagnostic
/// inside one token (a placeholder of a format string, say) has no token of
/// the input to point at: then `Inner`.
pub fn trace_back(tokens: &[Token], start: usize, end: usize) -> Traced {
    let first = tokens.iter().find(|t| t.from == start);
    let last = tokens.iter().find(|t| t.to == end);
    if let (Some(first), Some(last)) = (first, last) {
        return match (first.span, last.span) {
            (Place::CallSite, Place::CallSite) => Traced::To(Place::CallSite),
            (Place::Range(b, _), Place::Range(_, e)) if b <= e => Traced::To(Place::Range(b, e)),
            _ => Traced::Lost,
        };
    }
    let inside =
        |t: &&Token| !t.group && t.from <= start && end <= t.to && (t.from, t.to) != (start, end);
    if tokens.iter().any(|t| inside(&t)) {
        return Traced::Inner;
    }
    Traced::Lost
}

pub enum Traced {
    To(Place),
    Inner,
    Lost,
}

pub fn show_place(place: Option<Place>) -> String {
    place.map_or_else(|| "outside the case".to_string(), |p| p.to_string())
}

pub enum Job<'a> {
    Error {
        case: &'a Case,
        message: String,
        place: Place,
    },
    Downstream {
        case: &'a Case,
        model: String,
        tokens: &'a [Token],
    },
}

/// `message` without the position in `file` that the crate adds on
/// compilers that tell it (` (file:line:column)`): the model host has no
/// file, and the UI tests hold those positions to the source.
pub fn without_file_position(message: &str, file: &str) -> String {
    let open = format!(" ({}:", file);
    match message.find(&open) {
        Some(at) => match message[at..].find(')') {
            Some(close) => format!("{}{}", &message[..at], &message[at + close + 1..]),
            None => message.to_string(),
        },
        None => message.to_string(),
    }
}

/// Compiles one failing case and returns what disagrees, if anything.
pub fn check_failing(rustc: &Rustc, dir: &Path, id: usize, job: Job) -> Option<String> {
    match job {
        Job::Error {
            case,
            message,
            place,
        } => {
            let (source, at) = single_file(
                dir,
                &format!("agree_error_{}", id),
                id,
                case.kind,
                &invocation(case),
            );
            let (compiled, errors) =
                rustc.compile(&source, &dir.join(format!("e{}.rmeta", id)), false);
            let (open, call) = case_offsets(case, at);
            let file = source.display().to_string();
            let got: Vec<(String, String)> = errors
                .iter()
                .map(|e| {
                    let at = place_in_case(e, open, case.text.len(), call);
                    (without_file_position(&e.message, &file), show_place(at))
                })
                .collect();
            let want = vec![(message, place.to_string())];
            if compiled || got != want {
                return Some(format!(
                    "{}\n    rustc: {:?}\n    model: {:?}",
                    case.title(),
                    got,
                    want
                ));
            }
            println!("{}\n    both: {:?}", case.title(), want);
            None
        }
        Job::Downstream {
            case,
            model,
            tokens,
        } => {
            let (real_source, at) = single_file(
                dir,
                &format!("agree_real_{}", id),
                id,
                case.kind,
                &invocation(case),
            );
            let (model_source, model_at) =
                single_file(dir, &format!("agree_model_{}", id), id, case.kind, &model);
            let (real_ok, real) =
                rustc.compile(&real_source, &dir.join(format!("r{}.rmeta", id)), false);
            let (model_ok, pasted) =
                rustc.compile(&model_source, &dir.join(format!("m{}.rmeta", id)), false);
            let (open, call) = case_offsets(case, at);
            let real: Vec<(String, String)> = real
                .iter()
                .map(|e| {
                    (
                        e.message.clone(),
                        show_place(place_in_case(e, open, case.text.len(), call)),
                    )
                })
                .collect();
            // Inside a token there is only the message to compare.
            let pasted: Vec<(String, String)> = pasted
                .iter()
                .zip(real.iter().map(Some).chain(std::iter::repeat(None)))
                .map(|(e, real)| {
                    let traced = if e.start >= model_at && e.end <= model_at + model.len() {
                        trace_back(tokens, e.start - model_at, e.end - model_at)
                    } else {
                        Traced::Lost
                    };
                    let place = match (traced, real) {
                        (Traced::To(place), _) => place.to_string(),
                        (Traced::Inner, Some((_, real))) => real.clone(),
                        _ => format!("untraceable {}..{}", e.start, e.end),
                    };
                    (e.message.clone(), place)
                })
                .collect();
            if real_ok || model_ok || real.is_empty() || real != pasted {
                return Some(format!(
                    "{}\n    rustc on the real macro:        {:?}\n    rustc on the model ({}): {:?}",
                    case.title(),
                    real,
                    model,
                    pasted
                ));
            }
            println!("{}\n    both: {:?}", case.title(), real);
            None
        }
    }
}
