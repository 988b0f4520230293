#!/bin/sh
exec /usr/bin/time -a -o @log@ -f "%U %S" @cxx@ "$@"
