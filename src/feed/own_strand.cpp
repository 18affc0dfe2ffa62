/*
 * Makes a new strand, unwrapping the given executor to its io_context where it can.
 */
#include "feed/own_strand.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace feed {

namespace asio = boost::asio;

asio::any_io_executor own_strand(const asio::any_io_executor& executor) {
    using IoExecutor = asio::io_context::executor_type;
    // Wrapping the strand itself would keep the new work in turn with the caller's.
    if (const auto* strand = executor.target<asio::strand<IoExecutor>>()) {
        return asio::make_strand(strand->get_inner_executor().context());
    }
    if (const auto* plain = executor.target<IoExecutor>()) return asio::make_strand(plain->context());
    return asio::make_strand(executor);
}

}  // namespace feed
