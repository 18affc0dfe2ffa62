#pragma once
// The rows' sector texts grouped by their exact bytes, for the header's sector means.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace ui {

// One sector's change values as the header adds them up.
struct SectorSum {
    std::string_view sector;  // points into the locked rows
    double sum = 0.0;
    std::size_t count = 0;
};

// Built for finding a group once per row on every frame. A text is told apart by its length and
// by three of its 8-byte words: its first, its last and the one from its ninth byte on, which
// together are all of a text of up to 24 bytes (as sector names are); a longer text also
// compares the rest. The words sit in a small open-addressing table whose hash is keyed per
// run, so that a feed cannot make its sector texts collide. Keeps its memory across clear(),
// so that a frame allocates nothing once it has met as many sectors before.
class SectorGroups {
public:
    SectorGroups();

    void clear();

    // Adds `chg` to the group of `sector`, making the group when the text is new.
    [[gnu::always_inline]] void add(std::string_view sector, double chg) {
        const Key key = key_of(sector);
        for (std::size_t i = slot_of(key);; i = (i + 1) & mask_) {
            const std::uint32_t slot = slots_[i];
            if (slot == 0) return add_group(i, sector, key, chg);
            SectorSum& group = groups_[slot - 1];
            if (keys_[slot - 1] == key && (key.size <= 24 || same_rest(sector, group.sector))) {
                group.sum += chg;
                group.count += 1;
                return;
            }
        }
    }

    // The groups in the order in which their texts were first met.
    const std::vector<SectorSum>& groups() const { return groups_; }

private:
    struct Key {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::uint64_t middle = 0;
        std::size_t size = 0;
        bool operator==(const Key&) const = default;
    };

    static std::uint64_t load(const char* p) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }

    static Key key_of(std::string_view text) {
        Key key;
        key.size = text.size();
        const char* p = text.data();
        if (text.size() >= 8) {
            key.head = load(p);
            key.tail = load(p + text.size() - 8);
            // Written to select, not to branch: which sector comes next is anybody's guess.
            const bool long_text = text.size() >= 16;
            const std::uint64_t middle = load(long_text ? p + 8 : p);
            key.middle = long_text ? middle : 0;
        } else {
            for (std::size_t i = 0; i < text.size(); ++i) key.head |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        }
        return key;
    }

    // Texts of the same key, longer than 24 bytes: whether the bytes the key leaves out are equal too.
    static bool same_rest(std::string_view a, std::string_view b) {
        return std::memcmp(a.data() + 16, b.data() + 16, a.size() - 24) == 0;
    }

    std::size_t slot_of(const Key& key) const {
        const std::uint64_t h = key.head * seed_[0] + key.tail * seed_[1] + (key.middle ^ key.size) * seed_[2];
        return static_cast<std::size_t>(h >> 32) & mask_;
    }

    [[gnu::noinline]] void add_group(std::size_t slot, std::string_view sector, const Key& key, double chg);
    void grow();

    std::uint64_t seed_[3];
    std::vector<SectorSum> groups_;
    std::vector<Key> keys_;             // beside groups_, same order
    std::vector<std::uint32_t> slots_;  // a group's index + 1, or 0 when free; a power of two long
    std::size_t mask_ = 0;
};

}  // namespace ui
