//! Medians of paired runs. Each run of unvell is taken next to one of its
//! floor, so a pair shares whatever the machine was doing then, and the
//! ratio reported is the median of the pairs' ratios.

pub fn median(values: &[f64]) -> f64 {
    let mut v = values.to_vec();
    v.sort_by(f64::total_cmp);
    let n = v.len();
    assert!(n > 0, "the median of no sample");
    if n % 2 == 1 {
        v[n / 2]
    } else {
        (v[n / 2 - 1] + v[n / 2]) / 2.0
    }
}

fn ratios(unvell: &[f64], floor: &[f64]) -> Vec<f64> {
    assert_eq!(unvell.len(), floor.len(), "samples that do not pair");
    unvell.iter().zip(floor).map(|(u, f)| u / f).collect()
}

/// The median of the run-by-run ratios.
pub fn paired_ratio(unvell: &[f64], floor: &[f64]) -> f64 {
    median(&ratios(unvell, floor))
}

/// How far apart the pairs' ratios were, for the raw column: a ratio is
/// only worth the spread behind it. Nothing for a single run.
pub fn spread(unvell: &[f64], floor: &[f64]) -> String {
    let r = ratios(unvell, floor);
    if r.len() < 2 {
        return String::new();
    }
    let lo = r.iter().copied().fold(f64::INFINITY, f64::min);
    let hi = r.iter().copied().fold(f64::NEG_INFINITY, f64::max);
    format!("; pairs {:.2}–{:.2}×", lo, hi)
}

/// The sides of run `r`, their order turned by one each run: none always
/// runs on a machine another just warmed.
pub fn turns<T: Copy>(r: usize, sides: &[T]) -> Vec<T> {
    let n = sides.len();
    (0..n).map(|j| sides[(j + r) % n]).collect()
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn medians() {
        assert_eq!(median(&[3.0, 1.0, 2.0]), 2.0);
        assert_eq!(median(&[4.0, 1.0, 3.0, 2.0]), 2.5);
        assert_eq!(median(&[7.0]), 7.0);
    }

    #[test]
    fn ratios_pair_run_by_run() {
        // Medians of each side would give 2.0 / 2.0; the pairs say 2×, 0.5×, 1.5×.
        let u = [2.0, 1.0, 3.0];
        let f = [1.0, 2.0, 2.0];
        assert_eq!(paired_ratio(&u, &f), 1.5);
        assert_eq!(spread(&u, &f), "; pairs 0.50–2.00×");
        assert_eq!(spread(&[1.0], &[2.0]), "");
    }

    #[test]
    fn turns_rotate() {
        let sides = ["a", "b", "c"];
        assert_eq!(turns(0, &sides), ["a", "b", "c"]);
        assert_eq!(turns(1, &sides), ["b", "c", "a"]);
        assert_eq!(turns(5, &sides), ["c", "a", "b"]);
    }
}
