#pragma once

#include <boost/asio/any_io_executor.hpp>

namespace feed {

// A new strand on the io_context behind `executor` (itself a strand or a plain executor), so
// that work given to it may run beside the caller's strand on another worker thread.
boost::asio::any_io_executor own_strand(const boost::asio::any_io_executor& executor);

}  // namespace feed
