//! Compiles the C++ core into a static archive and links it into the
//! proc-macro. Uses nothing but the host's C++ compiler and archiver; which
//! ones, and how they are called, is decided in build/toolchain.rs.

use std::env;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

#[path = "build/toolchain.rs"]
mod toolchain;

/// The core is every C++ file in `core/`, compiled as one translation unit:
/// one compiler process is cheaper than several, and the folder is the one
/// list of its files. The model host in `model/` is for tests only and never
/// part of the crate.
const CORE: &str = "core";

/// The heading in README.md from which on it speaks to contributors.
const DEVELOPMENT: &str = "\n## Development\n";

fn fail(message: &str) -> ! {
    eprintln!("error: unvell: {}", message);
    std::process::exit(1);
}

fn utf8(path: &Path) -> &str {
    path.to_str()
        .unwrap_or_else(|| fail(&format!("the path {} is not UTF-8", path.display())))
}

/// Runs `argv` and fails with `what` unless it succeeds.
fn run(argv: &[String], what: &str) {
    let status = Command::new(&argv[0])
        .args(&argv[1..])
        .status()
        .unwrap_or_else(|e| fail(&format!("cannot run {} `{}`: {}", what, argv[0], e)));
    if !status.success() {
        fail(&format!(
            "{} `{}` failed (its messages are above)",
            what,
            argv.join(" ")
        ));
    }
}

/// Whether a default candidate is there: it starts and, given `probe`
/// arguments, succeeds with them.
fn runs(compiler: &[String], probe: &[String]) -> bool {
    let status = Command::new(&compiler[0])
        .args(&compiler[1..])
        .args(probe)
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status();
    match status {
        Ok(status) => probe.is_empty() || status.success(),
        Err(_) => false,
    }
}

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets it"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets it"));
    let host = env::var("HOST").expect("cargo sets it");
    let core = root.join(CORE);
    let unity = out_dir.join("unvell_core.cpp");

    let var = |name: &str| env::var(name).ok();
    let paths = toolchain::Paths {
        core: utf8(&core),
        unity: utf8(&unity),
        out_dir: utf8(&out_dir),
    };
    let plan = toolchain::plan(&host, &var, &paths);

    // A compiler the environment names is used as given; its failure to
    // start is reported when it runs. Of the defaults, the first that runs.
    let compiler = if plan.compiler_var.is_some() {
        plan.compilers[0].clone()
    } else {
        match plan.compilers.iter().find(|c| runs(c, &plan.probe)) {
            Some(compiler) => compiler.clone(),
            None => fail(&plan.missing),
        }
    };

    let mut sources: Vec<PathBuf> = std::fs::read_dir(&core)
        .unwrap_or_else(|e| fail(&format!("cannot read {}: {}", core.display(), e)))
        .filter_map(|entry| entry.ok().map(|entry| entry.path()))
        .filter(|path| path.extension().map_or(false, |ext| ext == "cpp"))
        .collect();
    sources.sort();
    let mut text = String::new();
    for source in &sources {
        text.push_str(&format!("#include \"{}\"\n", utf8(source)));
    }
    std::fs::write(&unity, text)
        .unwrap_or_else(|e| fail(&format!("cannot write {}: {}", unity.display(), e)));

    let mut command = compiler;
    command.extend(plan.compile.iter().cloned());
    let status = Command::new(&command[0]).args(&command[1..]).status();
    match status {
        Ok(status) if status.success() => {}
        Ok(_) => fail(&format!(
            "the C++ compiler `{}` failed on the core (its messages are above)",
            command.join(" ")
        )),
        Err(e) => fail(&format!("{}: {}", plan.missing, e)),
    }

    // An archiver adds to an archive that is there; start from none.
    let _ = std::fs::remove_file(&plan.library);
    run(&plan.archive, "the archiver");

    // The crate's front page is the README's part for users: what follows
    // its Development heading is for those who work on the crate.
    let readme = root.join("README.md");
    let text = std::fs::read_to_string(&readme)
        .unwrap_or_else(|e| fail(&format!("cannot read {}: {}", readme.display(), e)));
    let users = text.find(DEVELOPMENT).map_or(&text[..], |at| &text[..at]);
    let doc = out_dir.join("README.crate.md");
    std::fs::write(&doc, users)
        .unwrap_or_else(|e| fail(&format!("cannot write {}: {}", doc.display(), e)));

    // Cargo's directives only once all went well: on a failure, the
    // error is all that shows (a failed build script reruns anyway).
    println!("cargo:rerun-if-changed={}", CORE);
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=build");
    println!("cargo:rerun-if-changed=README.md");
    for name in &plan.watch {
        println!("cargo:rerun-if-env-changed={}", name);
    }
    for line in &plan.link {
        println!("{}", line);
    }
}
