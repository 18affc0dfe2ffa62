// Beast's compiled part, built once for every program: Beast's documented separate compilation
// (BOOST_BEAST_SEPARATE_COMPILATION everywhere, <boost/beast/src.hpp> in exactly one unit).
#include <boost/beast/src.hpp>
