#!/bin/sh
exec valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null --log-file=@log@.%p @cxx@ "$@"
