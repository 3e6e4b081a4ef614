// SPDX-License-Identifier: MIT
// Debian's libstdc++ headers were configured against glibc. uClibc-ng lacks
// three things that configuration found there, and <cstdlib> and <cstdio>
// would name them; a libstdc++ configured against uClibc-ng leaves these
// macros undefined.
#include_next <bits/c++config.h>
#undef _GLIBCXX_HAVE_AT_QUICK_EXIT
#undef _GLIBCXX_HAVE_QUICK_EXIT
#undef _GLIBCXX_USE_TMPNAM
