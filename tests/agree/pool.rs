//! A few threads working through a list of jobs.

use std::collections::HashMap;
use std::sync::Mutex;

/// Runs `jobs` on a few threads at once, keeping their order.
pub fn in_parallel<T: Send, R: Send>(jobs: Vec<T>, run: impl Fn(T) -> R + Sync) -> Vec<R> {
    let count = jobs.len();
    let queue = Mutex::new(jobs.into_iter().enumerate());
    let results = Mutex::new(HashMap::new());
    let threads = std::thread::available_parallelism().map_or(4, |n| n.get().min(16));
    std::thread::scope(|scope| {
        for _ in 0..threads {
            scope.spawn(|| loop {
                let job = queue.lock().expect("the queue").next();
                let (index, job) = match job {
                    Some(job) => job,
                    None => break,
                };
                let result = run(job);
                results.lock().expect("the results").insert(index, result);
            });
        }
    });
    let mut results = results.into_inner().expect("the results");
    (0..count)
        .map(|i| results.remove(&i).expect("every job ran"))
        .collect()
}
