// A leading comma is an empty destination; writevell! passes it on and
// write! refuses it.
use unvell::writevell;

pub fn empty_destination() -> std::fmt::Result {
    writevell!(, "
        text
        ")
}
