// Long random runs of record and key operations on a unique and a duplicates index, compared
// step by step with a model built on std::map and std::set; at every flush or reopen the files
// are read as bytes by the independent checker, which must find them clean and holding
// exactly the model's entries.
#include <map>
#include <optional>
#include <random>
#include <set>

#include "keyfiles/checker.h"
#include "keyfiles_support.h"

namespace ferrolin::keyfiles::test {
namespace {

constexpr std::int32_t kLen = 40;

struct Entry {
  std::string key;
  RecordRef ref;
  bool operator<(const Entry& o) const {
    // Compared as KeyString, so the model sorts by the service's own key type; the record number
    // decides only between equal keys.
    auto c = KeyString(key) <=> KeyString(o.key);
    if (c != 0) return c < 0;
    return ref < o.ref;
  }
  bool operator==(const Entry& o) const { return key == o.key && ref == o.ref; }
};

// What one index should hold and where its position should be.
struct IndexModel {
  bool duplicates;
  std::set<Entry> entries;  // for a unique index the refs play no part in the order
  // Gap: a failed findKey in a unique index stands where its key would be (at.key).
  enum class Pos { NotCurrent, Rewound, At, Gap } pos = Pos::NotCurrent;
  // Read only in At and Gap, and in Gap only the key counts. Rewound stands before the first and
  // after the last entry at once; NotCurrent makes the next step start from the caller's key and
  // record.
  Entry at{};

  // Entries in index order; with unique keys the key alone decides.
  std::set<Entry>::const_iterator lowerBound(const std::string& key, RecordRef r) const {
    // INT32_MIN sorts before any record number, so with unique keys the entry is found whatever
    // record is asked for: with {AB, 5} stored, lowerBound(AB, 7) still gives {AB, 5}.
    return entries.lower_bound(Entry{key, duplicates ? r : INT32_MIN});
  }
  // The first entry that sorts after (key, r).
  std::set<Entry>::const_iterator upperBound(const std::string& key, RecordRef r) const {
    // INT32_MAX does the opposite and passes the key's entry: with {AB, 5} stored, upperBound(AB,
    // 2) goes beyond it.
    return entries.upper_bound(Entry{key, duplicates ? r : INT32_MAX});
  }
  const Entry* findUniqueKey(const std::string& key) const {
    auto it = lowerBound(key, 0);
    return it != entries.end() && it->key == key ? &*it : nullptr;
  }
};

// Makes each random call on the service and on the model, and compares status and results at once.
// The model has to follow failed calls too, since they can move or drop an index's position, which
// a later walk then tests.
class ModelRun {
 public:
  ModelRun(ServiceFixture& fx, FileService& files, std::uint32_t seed)
      : fx_(fx), files_(files), rng_(seed) {
    ix_[0].duplicates = false;
    ix_[1].duplicates = true;
  }

  std::string randomKey(int index) {
    static const char a1[] = {'A', 'B', 'C', '\xE9'};
    static const char a2[] = {'x', 'y'};
    std::string k;
    // Lengths run from 0 to 8 and from 0 to 5, the key lengths the test creates the indexes with.
    // The second alphabet allows only 1+2+4+8+16+32 = 63 keys, so duplicates are frequent; \xE9
    // checks that bytes sort unsigned.
    int len = static_cast<int>(rng_() % (index == 0 ? 9 : 6));
    for (int i = 0; i < len; ++i) k += index == 0 ? a1[rng_() % 4] : a2[rng_() % 2];
    return k;
  }

  void run(FileblockHandle& h, int steps, int growUntil) {
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      unsigned op = rng_() % 100;
      bool growing = step < growUntil;
      bool shrinking = step > steps - steps / 4;
      // 20 falls in the delete band only when not growing, so growUntil must not reach into the
      // last quarter: with 40000 steps, growth ends at 30000 and shrinking starts at 30001.
      if (shrinking) op = op < 60 ? 20 : op;  // mostly deletions at the end
      // Growing gives 45 adds to 5 deletes in 100, and extraKey gets no share; afterwards adds and
      // deletes have 20 each and extraKey 10. Codes 98 and 99 act one time in three, since every
      // flush or reopen reads the whole files.
      if (op < (growing ? 45u : 20u))
        addRecordWithKeys(h);
      else if (op < (growing ? 50u : 40u))
        deleteRecordWithKeys(h);
      else if (op < 50)
        extraKey(h);
      else if (op < 60)
        find(h);
      else if (op < 90)
        walk(h);
      else if (op < 95)
        exists(h);
      else if (op < 98)
        rewind(h);
      else if (rng_() % 3 == 0)
        op == 98 ? reopen(h) : flush(h);
      // A failed ASSERT leaves only the helper it stands in. Going on with a model that no longer
      // matches would bury the first difference under later ones.
      if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) return;
    }
    while (!live_.empty()) deleteRecordWithKeys(h);
    // With no live record left, the checks now expect two empty indexes and as many deleted
    // records as the highest number ever given.
    flush(h);
    reopen(h);
  }

  void addRecordWithKeys(FileblockHandle h) {
    std::string k1 = randomKey(0), k2 = randomKey(1);
    std::vector<std::uint8_t> rec = fx_.record(kLen, static_cast<std::uint8_t>(rng_()));
    RecordRef r = 0;
    files_.addRecord(h, r, rec.data());
    ASSERT_TRUE(files_.fileServiceOk()) << files_.isamError();
    // Deleted numbers come back last deleted first, before the file grows: with highest 5 and
    // deleted 2 then 4, the next adds get 4, 2 and 6.
    RecordRef expect = deleted_.empty() ? highest_ + 1 : deleted_.back();
    ASSERT_EQ(r, expect);
    if (deleted_.empty())
      highest_ = r;
    else
      deleted_.pop_back();
    live_[r] = Live{rec, "", {}, false};
    files_.addKey(h, 1, r, k1);
    if (ix_[0].findUniqueKey(k1)) {
      // The key is taken: this record goes without a unique key.
      ASSERT_EQ(files_.isamError(), codes::kDuplicateKey);
      // Without this mark, deleting the record would remove the key from the record that really
      // owns it, as a unique index ignores the record number.
      live_[r].noKey1 = true;
    } else {
      ASSERT_TRUE(files_.fileServiceOk()) << files_.isamError();
      ix_[0].entries.insert({k1, r});
    }
    // The position is lost even when the key was refused as a duplicate.
    ix_[0].pos = IndexModel::Pos::NotCurrent;
    live_[r].key1 = k1;
    files_.addKey(h, 2, r, k2);
    ASSERT_TRUE(files_.fileServiceOk()) << files_.isamError();
    // This pair cannot exist yet: a reused number had all its entries removed when its record was
    // deleted.
    ix_[1].entries.insert({k2, r});
    ix_[1].pos = IndexModel::Pos::NotCurrent;
    live_[r].key2s.push_back(k2);
  }

  void deleteRecordWithKeys(FileblockHandle h) {
    if (live_.empty()) return;
    auto it = live_.begin();
    std::advance(it, static_cast<long>(rng_() % live_.size()));
    RecordRef r = it->first;
    std::vector<std::uint8_t> back(kLen);
    files_.readRecord(h, r, back.data(), true);
    ASSERT_TRUE(files_.fileServiceOk());
    ASSERT_EQ(back, it->second.bytes);
    if (!it->second.noKey1) {
      // A unique index removes the key whatever record number is passed.
      files_.deleteKey(h, 1, r + 100000, it->second.key1);
      ASSERT_TRUE(files_.fileServiceOk()) << files_.isamError();
      ix_[0].entries.erase(Entry{it->second.key1, r});
      ix_[0].pos = IndexModel::Pos::NotCurrent;
    }
    // key2s must list exactly the record's entries in the second index: one too many fails here,
    // one too few stays behind in the index.
    for (const std::string& k2 : it->second.key2s) {
      files_.deleteKey(h, 2, r, k2);
      ASSERT_TRUE(files_.fileServiceOk()) << files_.isamError();
      ix_[1].entries.erase(Entry{k2, r});
    }
    ix_[1].pos = IndexModel::Pos::NotCurrent;
    files_.deleteRecord(h, r);
    ASSERT_TRUE(files_.fileServiceOk()) << files_.isamError();
    deleted_.push_back(r);
    live_.erase(it);
  }

  // Adds or removes a further duplicate-index entry of a live record, or deletes a missing one.
  void extraKey(FileblockHandle h) {
    if (live_.empty()) return;
    auto it = live_.begin();
    std::advance(it, static_cast<long>(rng_() % live_.size()));
    RecordRef r = it->first;
    std::string k = randomKey(1);
    // Settled before the call, because it decides which status the service must return.
    bool present = ix_[1].entries.count(Entry{k, r}) > 0;
    if (rng_() % 2) {
      files_.addKey(h, 2, r, k);
      if (present) {
        ASSERT_EQ(files_.isamError(), codes::kDuplicateKey);
      } else {
        ASSERT_TRUE(files_.fileServiceOk()) << files_.isamError();
        ix_[1].entries.insert({k, r});
        it->second.key2s.push_back(k);
      }
    } else {
      files_.deleteKey(h, 2, r, k);
      if (!present) {
        ASSERT_EQ(files_.isamError(), codes::kKeyToDeleteNotFound);
      } else {
        ASSERT_TRUE(files_.fileServiceOk()) << files_.isamError();
        ix_[1].entries.erase(Entry{k, r});
        auto& v = it->second.key2s;
        // One erase is enough, since a pair already present is refused and so a key stands in the
        // list once.
        v.erase(std::find(v.begin(), v.end(), k));
      }
    }
    ix_[1].pos = IndexModel::Pos::NotCurrent;
  }

  void find(FileblockHandle h) {
    int i = static_cast<int>(rng_() % 2);
    IndexModel& m = ix_[i];
    std::string k = randomKey(i);
    // Record numbers start at 1, so 0 sorts before every entry with this key and the first
    // duplicate is found.
    auto lb = m.lowerBound(k, 0);
    // No record has this number, so finding it unchanged shows that a failed findKey leaves the
    // caller's record alone.
    RecordRef r = -7;
    if (rng_() % 2) {
      files_.findKey(h, i + 1, r, k);
      if (!m.duplicates && (lb == m.entries.end() || lb->key != k)) {
        ASSERT_EQ(files_.isamError(), codes::kNoMatchingKey);
        ASSERT_EQ(r, -7);
        m.pos = IndexModel::Pos::Gap;
        m.at = Entry{k, 0};
      } else if (lb == m.entries.end()) {
        ASSERT_EQ(files_.isamError(), codes::kNoMatchingKey);
        // With nothing at or after the key, a duplicates index is as if rewound: the next step
        // forward gives the first entry.
        m.pos = IndexModel::Pos::Rewound;
      } else {
        m.pos = IndexModel::Pos::At;
        // A miss in a duplicates index stands on the following entry itself, so a step forward
        // skips it: with B/10, D/20, D/21, a search for C followed by next gives D/21.
        m.at = *lb;
        if (lb->key == k) {
          ASSERT_TRUE(files_.fileServiceOk()) << files_.isamError();
          ASSERT_EQ(r, lb->ref);
        } else {
          ASSERT_EQ(files_.isamError(), codes::kNoMatchingKey);
          ASSERT_EQ(r, -7);
        }
      }
    } else {
      KeyString key = k;
      files_.findKeyAtLeast(h, i + 1, r, key);
      if (lb == m.entries.end()) {
        ASSERT_EQ(files_.isamError(), codes::kNoKeyAtLeast);
        // Here a unique index is rewound too, whereas a failed findKey would leave it in a gap.
        m.pos = IndexModel::Pos::Rewound;
      } else {
        ASSERT_TRUE(files_.fileServiceOk()) << files_.isamError();
        ASSERT_EQ(r, lb->ref);
        ASSERT_EQ(key.str(), lb->key);
        m.pos = IndexModel::Pos::At;
        m.at = *lb;
      }
    }
  }

  // Several steps forward or back from wherever the index stands.
  void walk(FileblockHandle h) {
    int i = static_cast<int>(rng_() % 2);
    IndexModel& m = ix_[i];
    bool forward = rng_() % 2;
    int n = 1 + static_cast<int>(rng_() % 40);
    // Without a current position the walk starts from a key of our choosing.
    std::string startKey = randomKey(i);
    // Ranges from 0 to one past the highest record, so a walk can also start from entries that do
    // not exist.
    RecordRef startRef = static_cast<RecordRef>(rng_() % (highest_ + 2));
    for (int s = 0; s < n; ++s) {
      std::optional<Entry> expect;
      if (m.pos == IndexModel::Pos::Rewound) {
        if (!m.entries.empty()) expect = forward ? *m.entries.begin() : *m.entries.rbegin();
      } else if (m.pos == IndexModel::Pos::Gap) {
        // Neither neighbour of the gap is skipped: between B and D, a search for C steps forward
        // to D and back to B.
        auto it = m.lowerBound(m.at.key, 0);
        if (forward && it != m.entries.end()) expect = *it;
        if (!forward && it != m.entries.begin()) expect = *std::prev(it);
      } else {
        Entry from = m.pos == IndexModel::Pos::At ? m.at : Entry{startKey, startRef};
        if (forward) {
          auto it = m.upperBound(from.key, from.ref);
          if (it != m.entries.end()) expect = *it;
        } else {
          auto it = m.lowerBound(from.key, from.ref);
          if (it != m.entries.begin()) expect = *std::prev(it);
        }
      }
      // Start values are passed again at each step; once the index has a position the service must
      // ignore them, or the walk would not advance.
      RecordRef r = startRef;
      KeyString key = startKey;
      if (forward)
        files_.nextKey(h, i + 1, r, key);
      else
        files_.previousKey(h, i + 1, r, key);
      if (!expect) {
        ASSERT_EQ(files_.isamError(), forward ? codes::kNoLargerKey : codes::kNoSmallerKey);
        // Running off either end rewinds, so the same walk goes on from the other side: after the
        // last of A and B, next fails once and then gives A.
        m.pos = IndexModel::Pos::Rewound;
      } else {
        ASSERT_TRUE(files_.fileServiceOk()) << files_.isamError();
        ASSERT_EQ(key.str(), expect->key);
        ASSERT_EQ(r, expect->ref);
        m.pos = IndexModel::Pos::At;
        m.at = *expect;
      }
    }
  }

  void exists(FileblockHandle h) {
    int i = static_cast<int>(rng_() % 2);
    IndexModel& m = ix_[i];
    std::string k = randomKey(i);
    // Record 0 asks for any record with the key; other values ask for the exact pair in the
    // duplicates index and make no difference in the unique one.
    RecordRef r = rng_() % 2 ? 0 : static_cast<RecordRef>(1 + rng_() % (highest_ + 1));
    bool expect;
    if (!m.duplicates)
      expect = m.findUniqueKey(k) != nullptr;
    else if (r == 0) {
      auto it = m.entries.lower_bound(Entry{k, 0});
      expect = it != m.entries.end() && it->key == k;
    } else {
      expect = m.entries.count(Entry{k, r}) > 0;
    }
    // The model's position stays as it is, so a later walk would show if keyExists had moved the
    // service's.
    ASSERT_EQ(files_.keyExists(h, i + 1, r, k), expect);
    ASSERT_TRUE(files_.fileServiceOk());
  }

  void rewind(FileblockHandle h) {
    int i = static_cast<int>(rng_() % 2);
    files_.rewindIndex(h, i + 1);
    ASSERT_TRUE(files_.fileServiceOk());
    ix_[i].pos = IndexModel::Pos::Rewound;
  }

  // Positions survive a flush, unlike a reopen, so the model keeps them.
  void flush(FileblockHandle h) {
    files_.flushAllFileblocks();
    ASSERT_TRUE(files_.fileServiceOk()) << files_.isamError();
    verifyFiles(h);
  }

  void reopen(FileblockHandle& h) {
    fx_.reopen(h, "M");
    ASSERT_NE(h, nullptr);
    // The new handle starts without positions, whatever the old one had.
    ix_[0].pos = ix_[1].pos = IndexModel::Pos::NotCurrent;
    verifyFiles(h);
  }

  // The files on disk, read by the checker, against the model.
  void verifyFiles(FileblockHandle h) {
    // Call this only right after a flush or reopen; otherwise changes may still sit in the buffers
    // and the files lag behind the model.
    ++checks_;
    CheckReport rep = checkFileblockFiles(fx_.base("M"));
    for (const std::string& d : rep.defects) ADD_FAILURE() << d;
    ASSERT_TRUE(rep.clean());
    ASSERT_EQ(rep.highestRecord, highest_);
    ASSERT_EQ(rep.deletedCount, static_cast<std::int32_t>(deleted_.size()));
    // Live records are the numbers given out less those waiting for reuse: highest 5 with 2
    // deleted leaves 3.
    ASSERT_EQ(files_.liveRecordCount(h), highest_ - static_cast<std::int32_t>(deleted_.size()));
    for (int i = 0; i < 2; ++i) {
      std::vector<Entry> got;
      std::string err;
      ASSERT_TRUE(listIndexEntries(
          fx_.base("M"), i + 1,
          [&](std::string_view k, std::int32_t r) {
            got.push_back({std::string(k), r});
          },
          err))
          << err;
      std::vector<Entry> want(ix_[i].entries.begin(), ix_[i].entries.end());
      ASSERT_EQ(got.size(), want.size());
      // The set yields its entries in index order, so this compares the order on disk as well as
      // the contents.
      ASSERT_TRUE(got == want) << "index " << i + 1 << " differs from the model";
      // Height is sampled only at checks, so a peak between two of them goes unseen.
      maxHeight_ = std::max(maxHeight_, rep.indexes[static_cast<std::size_t>(i)].height);
      ASSERT_EQ(files_.indexKeyCount(h, i + 1), static_cast<std::int32_t>(want.size()));
    }
  }

  int checks() const { return checks_; }
  int maxHeight() const { return maxHeight_; }

 private:
  struct Live {
    std::vector<std::uint8_t> bytes;
    // Kept even when the key was refused; noKey1 tells whether the index holds it for this record.
    std::string key1;
    std::vector<std::string> key2s;
    bool noKey1 = false;
  };
  ServiceFixture& fx_;
  FileService& files_;
  // The seed fixes the whole sequence of operations, so a failing run can be repeated.
  std::mt19937 rng_;
  // Element 0 models the service's index 1, hence the i + 1 in the calls.
  IndexModel ix_[2];
  std::map<RecordRef, Live> live_;
  // Used as a stack whose back is the next number to be given out.
  std::vector<RecordRef> deleted_;
  RecordRef highest_ = 0;
  int checks_ = 0;
  int maxHeight_ = 0;
};

struct ModelCase {
  const char* name;
  std::uint32_t seed;
  bool minimumBuffers;
  int steps;
  int growUntil;
};

class ModelTest : public ServiceFixture, public ::testing::WithParamInterface<ModelCase> {
 protected:
  ModelTest() : ServiceFixture(0, GetParam().minimumBuffers) {}
};

TEST_P(ModelTest, MatchesTheModelAndKeepsTheFilesSound) {
  const ModelCase& c = GetParam();
  // The name must be the one ModelRun reopens and checks, and the key lengths must cover what
  // randomKey produces.
  FileblockHandle h = make("M", kLen, {{8, false}, {5, true}});
  ASSERT_NE(h, nullptr);
  ModelRun run(*this, files, c.seed);
  run.run(h, c.steps, c.growUntil);
  EXPECT_GT(run.checks(), 5);
  // The runs are long enough to grow trees of three levels and shrink them to nothing.
  EXPECT_GE(run.maxHeight(), c.steps > 20000 ? 3 : 2);
  files.closeFileblock(h);
  EXPECT_TRUE(files.fileServiceOk());
}

INSTANTIATE_TEST_SUITE_P(Runs, ModelTest,
                         ::testing::Values(ModelCase{"PlentyOfBuffers", 1, false, 40000, 30000},
                                           ModelCase{"EightBuffers", 2, true, 25000, 18000},
                                           ModelCase{"ShortSeeded", 3, true, 6000, 3000}),
                         [](const ::testing::TestParamInfo<ModelCase>& i) {
                           // Becomes part of the test's name, so it must be unique and hold only
                           // letters, digits and underscores.
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace ferrolin::keyfiles::test
