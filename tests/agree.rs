//! The model host and rustc agree: every case of tests/agree/cases.txt runs
//! through the crate in real rustc and through the core on the model host
//! (tests/agree/model_expand.cpp, built here with `$CXX`), and the two must
//! give the same values, printed output, diagnostics and spans. The model
//! host is what the C++ unit tests and fuzz targets trust; this is where it
//! is held to the compiler.
//!
//! A successful model expansion is pasted into Rust source as code and run
//! beside the real macro; a `compile_error!` expansion is compared with the
//! diagnostic rustc shows for the real macro, span included; an expansion
//! that rustc rejects downstream is compiled both ways and the diagnostics
//! compared, traced back to the input's tokens through the model's spans.
//!
//! The parts, in tests/agree/: `cases` reads cases.txt, `model` builds and
//! drives the C++ side, `rustc` generates Rust around the cases and runs the
//! compiler, `compare` holds the two sides against each other and `pool` spreads
//! the compiles over threads; rustc's diagnostics are read with the JSON
//! reader in tests/support.

mod support;

#[path = "agree/cases.rs"]
mod cases;
#[path = "agree/compare.rs"]
mod compare;
#[path = "agree/model.rs"]
mod model;
#[path = "agree/pool.rs"]
mod pool;
#[path = "agree/rustc.rs"]
mod rustc;
#[path = "support/rustc_release.rs"]
mod rustc_release;

use std::env;
use std::fs;
use std::path::Path;

use cases::{parse_cases, Expect};
use compare::{check_failing, check_ok, Job};
use model::{build_model_driver, run_model, Model};
use pool::in_parallel;
use rustc::Rustc;

#[test]
fn model_host_agrees_with_rustc() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let cases_text =
        fs::read_to_string(root.join("tests/agree/cases.txt")).expect("tests/agree/cases.txt");
    let cases = parse_cases(&cases_text);
    let dir = env::temp_dir().join(format!("unvell-agree-{}", std::process::id()));
    fs::create_dir_all(&dir).expect("a scratch directory");

    let driver = build_model_driver(root, &dir);
    // Where the crate makes spans inside a literal (build.rs looked for
    // `Literal::subspan`), rustc puts errors about a placeholder on it, and
    // so must the model host.
    let models = run_model(
        &driver,
        &cases,
        rustc_release::rustc_version().minor,
        cfg!(unvell_literal_subspan),
    );
    let rustc = Rustc::new();

    let mut failures = Vec::new();
    let mut oks = Vec::new();
    let mut jobs = Vec::new();
    for (id, (case, model)) in cases.iter().zip(&models).enumerate() {
        let got = match model {
            Model::Ok { text, .. } if text.contains('\u{27e6}') => {
                failures.push(format!(
                    "{}\n    model: an invisible group in {}",
                    case.title(),
                    text
                ));
                continue;
            }
            Model::Ok { .. } if case.expect == Expect::Error => Expect::Ok,
            Model::Ok { .. } => case.expect,
            Model::Error { .. } => Expect::Error,
            Model::Broken(why) => {
                failures.push(format!("{}\n    model: {}", case.title(), why));
                continue;
            }
        };
        if got != case.expect {
            failures.push(format!(
                "{}\n    model: expected {:?}, got {:?}",
                case.title(),
                case.expect,
                got
            ));
            continue;
        }
        match (model, case.expect) {
            (Model::Ok { text, .. }, Expect::Ok) => oks.push((id, case, text.as_str())),
            (Model::Ok { text, tokens }, _) => jobs.push((
                id,
                Job::Downstream {
                    case,
                    model: text.clone(),
                    tokens,
                },
            )),
            (Model::Error { message, place }, _) => jobs.push((
                id,
                Job::Error {
                    case,
                    message: message.clone(),
                    place: *place,
                },
            )),
            (Model::Broken(_), _) => {}
        }
    }

    check_ok(&rustc, &dir, &oks, &mut failures);
    let disagreements = in_parallel(jobs, |(id, job)| check_failing(&rustc, &dir, id, job));
    failures.extend(disagreements.into_iter().flatten());

    if failures.is_empty() {
        let _ = fs::remove_dir_all(&dir);
        return;
    }
    panic!(
        "the hosts disagree on {} of {} cases (generated files in {}):\n\n{}\n",
        failures.len(),
        cases.len(),
        dir.display(),
        failures.join("\n\n")
    );
}
