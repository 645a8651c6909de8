#pragma once

#include <memory>
#include <type_traits>
#include <utility>

// Letting go of large immutable data (the records of a catalogue that was
// replaced, the index built over them) on a thread of its own, so that the
// interface thread does not pay for freeing them. Whatever is handed over
// must be safe to destroy on another thread: shared records and implicitly
// shared lists are (their reference counts are atomic), objects that belong
// to a thread or an event loop are not. The release thread is started on the
// first hand-over and ends with the process, after it has let go of
// everything it was given. When no thread can be started, the data is let go
// at once on the calling thread.
namespace BackgroundRelease {

class Held {
public:
    virtual ~Held() = default;
};

// Takes ownership of `held` and destroys it on the release thread.
void post(std::unique_ptr<Held> held);

// Hands `value` over (moved): it is destroyed on the release thread.
template <typename T> void release(T&& value) {
    static_assert(!std::is_lvalue_reference_v<T>, "hand the value over with std::move");
    struct Holder final : Held {
        explicit Holder(std::decay_t<T>&& v) : value(std::move(v)) {}
        std::decay_t<T> value;
    };
    post(std::make_unique<Holder>(std::move(value)));
}

// Waits until everything handed over before the call has been let go
// (benchmarks and tests that measure or check the freeing).
void waitUntilIdle();

} // namespace BackgroundRelease
