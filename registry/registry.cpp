/*
 * Applies the registry's rules on top of a Store: who may write, which bits a copy may carry, and
 * what a row must hold to count as a record. Opening checks the schema version and lets a writer
 * migrate it before anything else happens. An insert checks its input, locks the models, picks
 * bits against those already taken, and starts over when the store reports Retry. Full records are
 * read through one converter that refuses damaged rows. Matching scans the packed payloads first
 * and loads records only for the best few.
 */
#include "registry/registry.h"

#include <algorithm>
#include <map>

#include "registry/issuing.h"
#include "registry/location.h"
#include "registry/sql.h"
#include "registry/store.h"
#include "registry/test_records.h"

#ifndef MESHMARK_VERSION
// Used when the build defines no version; Insert stores it with each copy.
#define MESHMARK_VERSION "unknown"
#endif

namespace meshmark::registry {
namespace {

// Whole transactions tried when a concurrent writer takes the same bits first.
constexpr int kWriteAttempts = 5;
// Copies read at once by ForEach.
constexpr std::int64_t kPageSize = 1000;

// Begins the transaction on construction and rolls it back on leaving the scope without a commit,
// be it by an early return or an exception. It holds a reference, so the store must outlive it.
// Copying is ruled out because two owners would both try to end the same transaction.
class Transaction {
public:
    Transaction(Store& store, TransactionKind kind) : store_(store) { store_.Begin(kind); }
    ~Transaction() {
        if (!done_) store_.Rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit() {
        store_.Commit();
        // Set only after the store's commit returned: if that throws, the destructor still rolls
        // back.
        done_ = true;
    }

private:
    Store& store_;
    bool done_ = false;
};

// The bytes a UTF-8 sequence takes, from its first byte; 0 for a byte that
// starts none.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // Two bytes start with the bits 110, as 0xC3 does: 0xC3 >> 5 = 6.
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    // Continuation bytes (0x80 to 0xBF) and everything from 0xF8 up end here.
    return 0;
}

// Well-formed UTF-8 without NUL: what both databases store as text alike.
bool IsText(const std::string& text) {
    static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // overlong below these
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = SequenceLength(lead);
        // The length test keeps the loop below from reading past the end when the last sequence is
        // cut off.
        if (lead == 0 || length == 0 || i + length > text.size()) return false;
        // The mask keeps the lead byte's share of the code point. For 0xC3 0xA9 it is 0x7F >> 2 =
        // 0x1F, which leaves 3; then 3 << 6 | 0x29 = 0xE9.
        std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Well-placed bits are not enough. 0xC0 0x80 decodes to 0, a NUL in a longer spelling, and
        // is refused because two bytes must give at least 0x80. Surrogates and points above
        // 0x10FFFF are not characters either.
        if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Uppercase digits are refused because digests are compared as text: one file spelled in two ways
// would count as two models.
bool IsSha256(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The whole column must be a number: for "12x" stoll reads two characters of three, so it is
// refused. NULL, text without digits and values out of range end in the same Damaged error.
std::int64_t Integer(const std::string& registry, const std::optional<std::string>& column) {
    try {
        std::size_t used = 0;
        const std::int64_t value = column ? std::stoll(*column, &used) : 0;
        if (column && used == column->size()) return value;
    } catch (const std::exception&) {
    }
    throw RegistryError(Problem::Damaged, registry, "a row holds '" + column.value_or("NULL") + "' for a number");
}

// A row of the record statements of sql.h, in their column order.
Record RecordOfRow(const std::string& registry, const Row& row) {
    // Columns 0 and 4 are missing from this test because Integer refuses NULL itself. Columns 6, 9
    // and 13 may be NULL; column 10 must hold a number once column 9 is set.
    if (row.size() != 14 || !row[1] || !row[2] || !row[3] || !row[5] || row[5]->size() != kPayloadBytes || !row[7] ||
        !row[8] || !row[11] || !row[12]) {
        throw RegistryError(Problem::Damaged, registry, "a copy's row lacks what every record has");
    }
    Record record;
    record.id = Integer(registry, row[0]);
    record.recipient = *row[1];
    record.model = SourceModel{*row[2], *row[3], Integer(registry, row[4])};
    record.bits = Payload::FromBytes(reinterpret_cast<const std::uint8_t*>(row[5]->data()));
    record.text = row[6];
    record.drawn = *row[7] == "drawn";
    record.state = *row[8] == "issued" ? CopyState::Issued : CopyState::Reserved;
    if (row[9]) record.marked = FileDigest{*row[9], static_cast<std::uint64_t>(Integer(registry, row[10]))};
    record.time = *row[11];
    record.toolVersion = *row[12];
    record.note = row[13];
    return record;
}

std::vector<Record> Records(Store& store, const char* statement, const std::vector<Value>& parameters) {
    std::vector<Record> records;
    for (const Row& row : store.Query(statement, parameters)) records.push_back(RecordOfRow(store.Name(), row));
    return records;
}

std::string Described(const Record& record) {
    return "copy #" + std::to_string(record.id) + " (for " + record.recipient + ")";
}

// Insert calls this for each copy before it opens a transaction, so a refused request has written
// nothing. The first rule broken throws, and the later ones are not looked at.
void CheckRequest(const std::string& registry, const SourceModel& model, const CopyRequest& request) {
    const auto refuse = [&](const std::string& what) { throw RegistryError(Problem::Invalid, registry, what); };
    if (request.recipient.empty()) refuse("a copy needs a recipient");
    for (const std::optional<std::string>& text :
         {std::optional<std::string>(request.recipient), request.note, request.text,
          std::optional<std::string>(model.fileName)}) {
        if (text && !IsText(*text)) refuse("the recipient, note, text and file name must be UTF-8 text");
    }
    if (!IsSha256(model.sha256)) refuse("a model's SHA-256 is 64 lowercase hexadecimal digits");
    if (model.pointCount < 0) refuse("a point count cannot be negative");
    // The reverse is allowed: bits may come without a text.
    if (request.text && !request.bits) refuse("a text goes with the bits it spells");
}

}  // namespace

// Does not look at the schema; Open calls BringUpToDate before it hands the registry out.
Registry::Registry(std::unique_ptr<Store> store, bool write) : store_(std::move(store)), write_(write) {}
Registry::Registry(Registry&&) noexcept = default;
Registry& Registry::operator=(Registry&&) noexcept = default;
Registry::~Registry() = default;

Registry Registry::Open(const std::string& location, const OpenOptions& options) {
    const StoreOptions storeOptions{options.write, options.waitMilliseconds};
    Registry registry(IsPostgresLocation(location) ? OpenPostgresStore(location, storeOptions)
                                                   : OpenSqliteStore(location, storeOptions),
                      options.write);
    registry.BringUpToDate();
    return registry;
}

const std::string& Registry::Name() const { return store_->Name(); }

// Throws when the schema is newer than this code, or older and opened only to read. For a writer,
// each migration and the version it sets share one transaction, so an interruption leaves the last
// finished step and the next writer goes on from there. `version` rises as the loop runs, so the
// migrations must be listed in ascending order: one listed after a higher version would be
// skipped.
void Registry::BringUpToDate() {
    const auto newer = [this](int version) {
        return RegistryError(Problem::Newer, Name(),
                             "made by a newer meshmark (schema version " + std::to_string(version) +
                                 "; this one knows versions up to " + std::to_string(kSchemaVersion) + ")");
    };
    int version = store_->SchemaVersion();
    if (version > kSchemaVersion) throw newer(version);
    if (version == kSchemaVersion) return;
    if (!write_) {
        // Version 0 means that no registry exists there, which a reader is told apart from an
        // outdated one.
        if (version == 0) throw RegistryError(Problem::Missing, Name(), "nothing has been recorded there yet");
        throw RegistryError(Problem::ReadOnly, Name(),
                            "has schema version " + std::to_string(version) + " and was opened only to read; the "
                            "first command that writes to it brings it up to date");
    }
    for (const Migration& migration : store_->Sql().migrations) {
        if (migration.version <= version) continue;
        Transaction transaction(*store_, TransactionKind::Migration);
        // Another process may have brought it up to date while this one waited.
        version = store_->SchemaVersion();
        if (version > kSchemaVersion) throw newer(version);
        // Leaving this round destroys the uncommitted transaction, which rolls back and so ends
        // the migration's hold on the database.
        if (version >= migration.version) continue;
        store_->Run(migration.statements);
        store_->Query(sql::kSetSchemaVersion, {std::int64_t{migration.version}});
        transaction.Commit();
        version = migration.version;
    }
}

void Registry::RequireWrite() const {
    if (!write_) throw RegistryError(Problem::ReadOnly, Name(), "was opened only to read");
}

// Insert commits all copies together; each is then read back, because the record also holds values
// that Insert does not pass in, such as the time. The records come in the order of `copies`.
std::vector<Record> Registry::Reserve(const SourceModel& model, const std::vector<CopyRequest>& copies) {
    std::vector<NewCopy> newCopies;
    for (const CopyRequest& request : copies) newCopies.push_back(NewCopy{model, request, std::nullopt});
    std::vector<Record> records;
    for (const std::int64_t id : Insert(newCopies)) {
        std::optional<Record> record = Find(id);
        // The lookup runs after the commit, so another process can remove the copy in between.
        if (!record) throw RegistryError(Problem::NotFound, Name(), "copy #" + std::to_string(id) + " was removed meanwhile");
        records.push_back(std::move(*record));
    }
    return records;
}

// Must run inside Insert's transaction with the model's row locked, or `taken` could go out of
// date before the insert. Bits have to pass two tests: no copy in the whole registry holds them,
// and they lie at least kMinDistance from all of `taken` and from the unmarked reading. Given bits
// that fail are refused with the reason, while drawn ones are replaced by a new draw.
Payload Registry::BitsFor(const NewCopy& copy, std::vector<Payload>& taken) {
    const auto holder = [this](const Payload& bits) { return store_->Query(sql::kCopyWithBits, {Blob{bits.Blob()}}); };
    if (const std::optional<Payload>& given = copy.request.bits) {
        // Asked before the distance test, because `taken` covers this model alone: the same bits
        // under another model show up only here.
        if (const std::vector<Row> rows = holder(*given); !rows.empty()) {
            throw RegistryError(Problem::Conflict, Name(),
                                "these bits are already recorded for copy #" + rows[0][0].value_or("?") + " (for " +
                                    rows[0][1].value_or("?") + "); every copy needs bits of its own");
        }
        if (const std::optional<Clash> clash = FirstClash(*given, taken)) {
            // No index means the clash is with the unmarked reading. Bits with 20 ones lie 20
            // places from all zeros, below the 24 required.
            if (!clash->index) {
                throw RegistryError(Problem::Conflict, Name(),
                                    "these bits differ from all zeros, which models without a mark tend to read, in "
                                    "only " + std::to_string(clash->distance) + " places (at least " +
                                    std::to_string(kMinDistance) +
                                    " are needed to tell them apart); let the registry choose the bits");
            }
            // Read only to name the other copy in the message.
            const std::vector<Record> near = Records(*store_, sql::kCopyByBits, {Blob{taken[*clash->index].Blob()}});
            throw RegistryError(Problem::Conflict, Name(),
                                "these bits differ from those of " + (near.empty() ? "another copy" : Described(near[0])) +
                                    " of the same model in only " + std::to_string(clash->distance) +
                                    " places; copies of one model must differ in at least " +
                                    std::to_string(kMinDistance));
        }
        return *given;
    }
    for (int attempt = 0; attempt < kDrawAttempts; ++attempt) {
        // Too near a copy of this model, or held by a copy of another: draw again.
        const Payload bits = RandomPayload();
        // The test in memory goes first and spares a query for draws that fail it. A writer of
        // another model can still take the same bits after this check; the store then reports
        // Retry and Insert starts again.
        if (!FirstClash(bits, taken) && holder(bits).empty()) return bits;
    }
    throw RegistryError(Problem::Exhausted, Name(),
                        "no fresh bits found for another copy of this model in " + std::to_string(kDrawAttempts) +
                            " draws: it has " + std::to_string(taken.size()) + " copies already");
}

// Writes all copies or none, in one transaction, and returns their ids in the order of `copies`.
// All input is checked before the first attempt. Only Retry leads to another attempt; any other
// error goes to the caller.
std::vector<std::int64_t> Registry::Insert(const std::vector<NewCopy>& copies) {
    RequireWrite();
    for (const NewCopy& copy : copies) {
        CheckRequest(Name(), copy.model, copy.request);
        if (copy.marked && !IsSha256(copy.marked->sha256)) {
            throw RegistryError(Problem::Invalid, Name(), "a marked file's SHA-256 is 64 lowercase hexadecimal digits");
        }
    }
    for (int attempt = 1;; ++attempt) {
        try {
            Transaction transaction(*store_, TransactionKind::Write);
            // Each model's row locked once, in one order for every writer, so
            // that two writers of several models cannot wait on each other.
            struct ModelState {
                std::int64_t id = 0;
                std::vector<Payload> taken;
            };
            std::map<std::string, ModelState> models;
            // Makes one empty entry per digest, however many copies share it. The map is sorted by
            // digest, and that is the common locking order.
            for (const NewCopy& copy : copies) models[copy.model.sha256];
            for (auto& [sha256, state] : models) {
                state.id = Integer(Name(), store_->Query(sql::kLockModel, {sha256}).at(0).at(0));
                // Read only once the lock is held: before that, another writer could add a copy
                // between this reading and the insert.
                for (const Row& row : store_->Query(sql::kPayloadsOfModel, {state.id})) {
                    if (row.at(0) && row[0]->size() == kPayloadBytes) {
                        state.taken.push_back(Payload::FromBytes(reinterpret_cast<const std::uint8_t*>(row[0]->data())));
                    }
                }
            }
            std::vector<std::int64_t> ids;
            std::vector<Payload> added;
            for (const NewCopy& copy : copies) {
                ModelState& model = models[copy.model.sha256];
                const Payload bits = BitsFor(copy, model.taken);
                // Later copies of the same batch must keep their distance from this one too.
                // Across models, the query for the holder of the bits sees the rows this
                // transaction has already inserted.
                model.taken.push_back(bits);
                const auto text = [](const std::optional<std::string>& value) -> Value {
                    if (value) return *value;
                    return nullptr;
                };
                // The values follow the parameter order of sql::kInsertCopy. A copy is "given"
                // when the request carried bits and "issued" when a marked file came with it.
                // RecordOfRow compares with "drawn" and "issued" literally, so the spelling must
                // stay the same in both places.
                const std::vector<Row> inserted = store_->Query(
                    sql::kInsertCopy,
                    {model.id, copy.request.recipient, copy.model.fileName, copy.model.pointCount, Blob{bits.Blob()},
                     text(copy.request.text), std::string(copy.request.bits ? "given" : "drawn"),
                     std::string(copy.marked ? "issued" : "reserved"),
                     text(copy.marked ? std::optional<std::string>(copy.marked->sha256) : std::nullopt),
                     copy.marked ? Value(static_cast<std::int64_t>(copy.marked->size)) : Value(nullptr),
                     std::string(MESHMARK_VERSION), text(copy.request.note)});
                ids.push_back(Integer(Name(), inserted.at(0).at(0)));
                added.push_back(bits);
            }
            // Called before the commit, so that a store with its own collection of payloads
            // changes it together with the rows. The PostgreSQL store has none and ignores the
            // call.
            store_->PayloadsAdded(added);
            transaction.Commit();
            return ids;
        } catch (const RegistryError& error) {
            // The transaction went out of scope on the way here and is rolled back, so the next
            // round takes new locks, reads `taken` afresh and draws again. Given bits that another
            // writer has committed meanwhile are then reported as a Conflict.
            if (error.problem() != Problem::Retry) throw;
            if (attempt == kWriteAttempts) {
                throw RegistryError(Problem::Locked, Name(),
                                    "other writers took the same bits " + std::to_string(kWriteAttempts) +
                                        " times in a row; nothing was written (" + error.detail() + ")");
            }
        }
    }
}

// Turns a reserved copy into an issued one by recording the digest of its marked file. It works
// once per copy: a second call is refused.
Record Registry::Complete(std::int64_t id, const FileDigest& file) {
    RequireWrite();
    if (!IsSha256(file.sha256)) {
        throw RegistryError(Problem::Invalid, Name(), "a marked file's SHA-256 is 64 lowercase hexadecimal digits");
    }
    {
        Transaction transaction(*store_, TransactionKind::Write);
        const std::vector<Row> done = store_->Query(
            sql::kCompleteCopy, {id, file.sha256, static_cast<std::int64_t>(file.size)});
        // No row came back, so nothing was changed. The lookup in the same transaction tells a
        // copy that does not exist from one already issued; both errors roll back.
        if (done.empty()) {
            const std::vector<Record> existing = Records(*store_, sql::kCopyById, {id});
            if (existing.empty()) {
                throw RegistryError(Problem::NotFound, Name(), "no copy #" + std::to_string(id));
            }
            throw RegistryError(Problem::Invalid, Name(), Described(existing[0]) + " is issued already");
        }
        transaction.Commit();
    }
    // The block above has closed its transaction, so this reads the committed row, unless another
    // process removed the copy first.
    std::optional<Record> record = Find(id);
    if (!record) throw RegistryError(Problem::NotFound, Name(), "copy #" + std::to_string(id) + " was removed meanwhile");
    return *record;
}

bool Registry::Remove(std::int64_t id) {
    RequireWrite();
    Transaction transaction(*store_, TransactionKind::Write);
    const std::vector<Row> removed = store_->Query(sql::kDeleteCopy, {id});
    // An unknown id is not an error; the transaction is rolled back with nothing changed.
    if (removed.empty()) return false;
    // Checked before the commit, so the rollback leaves a damaged row in place.
    if (!removed[0].at(0) || removed[0][0]->size() != kPayloadBytes) {
        throw RegistryError(Problem::Damaged, Name(), "copy #" + std::to_string(id) + " holds no bits");
    }
    // The counterpart of PayloadsAdded in Insert, also before the commit.
    store_->PayloadRemoved(Payload::FromBytes(reinterpret_cast<const std::uint8_t*>(removed[0][0]->data())));
    transaction.Commit();
    return true;
}

std::optional<Record> Registry::Find(std::int64_t id) {
    std::vector<Record> records = Records(*store_, sql::kCopyById, {id});
    if (records.empty()) return std::nullopt;
    return std::move(records[0]);
}

std::vector<Record> Registry::FindByMarkedFile(const std::string& sha256) {
    return Records(*store_, sql::kCopiesByMarkedFile, {sha256});
}

// Reads whole pages by ascending id, so 2500 copies take pages of 1000, 1000 and 500, and 2000
// copies take a third, empty one. No transaction spans the pages: changes made by others during
// the walk may or may not be seen. A page is complete in memory before its first visit.
void Registry::ForEach(const std::function<void(const Record&)>& visit) {
    for (std::int64_t after = 0;;) {
        const std::vector<Record> page = Records(*store_, sql::kCopiesAfter, {after, kPageSize});
        for (const Record& record : page) visit(record);
        if (static_cast<std::int64_t>(page.size()) < kPageSize) return;
        after = page.back().id;
    }
}

// Scans all payloads for the best `limit` and then loads their records. A reading with nothing
// decided returns at once, because every copy would agree with it equally.
std::vector<Candidate> Registry::Match(const Reading& reading, std::size_t limit) {
    const int decided = reading.DecidedCount();
    if (decided == 0) return {};
    // One snapshot: the scan, the registry's size and the records agree.
    Transaction transaction(*store_, TransactionKind::Read);
    BestAgreements best(reading, limit);
    // Add copies the entries it keeps, so the store may reuse the batch's memory after each call.
    store_->EachPayloadBatch([&best](const std::uint8_t* packed, std::size_t count) { best.Add(packed, count); });
    std::vector<Candidate> candidates;
    for (const BestAgreements::Entry& entry : best.Best()) {
        std::vector<Record> records = Records(*store_, sql::kCopyByBits, {Blob{entry.payload.Blob()}});
        // A payload without a record is left out, so fewer than `limit` candidates may come back.
        if (records.empty()) continue;
        Candidate candidate;
        candidate.record = std::move(records[0]);
        candidate.agreeing = entry.agreeing;
        candidate.decided = decided;
        candidate.records = best.Scanned();
        // Taken over all entries scanned, not just the few kept, because a larger registry holds
        // more lucky matches. With 1000 records, 20 of 20 bits give about 1000 x 2^-20, near
        // 0.001, which is not confident; 40 of 40 give about 9e-10, which is.
        candidate.chance = ChanceOfAgreement(entry.agreeing, decided, best.Scanned());
        candidate.confident = candidate.chance <= kConfidentChance;
        candidates.push_back(std::move(candidate));
    }
    transaction.Commit();
    // The scan order depends on the store; ordering ties by id makes the order of these candidates
    // independent of it.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.agreeing != b.agreeing ? a.agreeing > b.agreeing : a.record.id < b.record.id;
    });
    return candidates;
}

namespace testing {

// Goes through Insert, so the records pass the same checks and distance rules as real ones. Unlike
// Reserve, it can hand over a marked file's digest and so create copies that are issued from the
// start.
std::vector<std::int64_t> AddRecords(Registry& registry, const std::vector<TestRecord>& records) {
    std::vector<Registry::NewCopy> copies;
    copies.reserve(records.size());
    for (const TestRecord& record : records) copies.push_back(Registry::NewCopy{record.model, record.request, record.marked});
    return registry.Insert(copies);
}

}  // namespace testing
}  // namespace meshmark::registry
