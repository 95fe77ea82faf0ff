#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "update/lists/ResourceInfoMap.h"

namespace {

using Model = std::map<std::wstring, std::wstring>;

std::wstring Listed(const ResourceInfoMap& map) {
    std::wstring text;
    for (const ResourceInfoMap::Entry entry : map) {
        text.append(entry.name).append(L"=").append(entry.md5.str()).append(L"\n");
    }
    return text;
}

std::wstring Listed(const Model& model) {
    std::wstring text;
    for (const auto& entry : model) text.append(entry.first).append(L"=").append(entry.second).append(L"\n");
    return text;
}

// A small generator of its own, so every run makes the same steps.
class Steps {
public:
    uint32_t Next(uint32_t below) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33) % below;
    }

private:
    uint64_t state_ = 42;
};

}  // namespace

TEST(ResourceInfoMap, BehavesAsAnOrderedMapThroughAppendsAddsErasesAndMerges) {
    // Names come in order (appended), out of order (held aside, then merged
    // in), are taken out and come back, and lose their MD5: after every phase
    // the map walks, finds and counts what an ordered map of the same steps
    // holds. Names differ in case and length so that ordinal order shows.
    ResourceInfoMap map;
    Model model;
    auto check = [&map, &model](const char* phase) {
        EXPECT_EQ(Listed(model), Listed(map)) << phase;
        EXPECT_EQ(model.size(), map.Size()) << phase;
        EXPECT_EQ(model.empty(), map.Empty()) << phase;
        for (const auto& entry : model) {
            const Md5Text* md5 = map.Find(entry.first);
            ASSERT_NE(nullptr, md5) << phase << " " << entry.first;
            EXPECT_EQ(entry.second, md5->str()) << phase;
        }
    };
    auto name = [](uint32_t n) {
        return std::wstring(n % 3 == 0 ? L"Dir\\" : L"dir\\") + std::to_wstring(n) + (n % 2 ? L"" : L".dat");
    };
    Steps steps;
    // In order, as a list is read.
    for (uint32_t n = 1000; n < 1400; ++n) {
        const std::wstring md5 = std::to_wstring(n);
        EXPECT_EQ(model.emplace(name(n), md5).second, map.Insert(name(n), md5));
    }
    check("read in order");
    // Out of order and again: a name met twice keeps its first MD5.
    for (int i = 0; i < 3000; ++i) {
        const std::wstring key = name(steps.Next(4000));
        const std::wstring md5 = L"0123456789abcdef0123456789abcde" + std::to_wstring(i % 10);
        EXPECT_EQ(model.emplace(key, md5).second, map.Insert(key, md5)) << key;
    }
    check("inserted in any order");
    // Taken out, set, cleared, added and taken out again, mixed.
    for (int i = 0; i < 6000; ++i) {
        const std::wstring key = name(steps.Next(4500));
        const std::wstring md5 = L"0123456789ABCDEF0123456789ABCDE" + std::to_wstring(i % 10);
        switch (steps.Next(5)) {
            case 0: EXPECT_EQ(model.erase(key) > 0, map.Erase(key)) << key; break;
            case 1: model[key] = md5; map[key] = md5; break;
            case 2: model[key].clear(); map[key].clear(); break;
            case 3: EXPECT_EQ(model.emplace(key, md5).second, map.Insert(key, md5)) << key; break;
            default: EXPECT_EQ(model.count(key) > 0, map.Find(key) != nullptr) << key; break;
        }
        ASSERT_EQ(model.size(), map.Size()) << i;
    }
    check("erased and set");
    map.ClearMd5Where([](std::wstring_view key) { return key.size() % 2 == 0; });
    for (auto& entry : model) {
        if (entry.first.size() % 2 == 0) entry.second.clear();
    }
    check("MD5s cleared");
    map.Clear();
    model.clear();
    check("cleared");
    EXPECT_TRUE(map.Insert(L"b", L"1"));
    EXPECT_TRUE(map.Insert(L"B", L"2"));
    EXPECT_FALSE(map.Insert(L"b", L"3"));
    model = {{L"B", L"2"}, {L"b", L"1"}};
    check("used again");
}
