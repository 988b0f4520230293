// The least C++ a crate can compile: one function, no header.
int f() { return 1; }
