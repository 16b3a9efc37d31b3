// The registry of marked copies: for whom each copy of a model was marked,
// with which bits, and later, whose copy a model is.
//
// Marking a copy for a recipient (the embed integration):
//   1. Reserve: the bits are chosen (or the given ones checked) and the copy
//      is committed as reserved, before the file is written, so that no
//      other process can take bits near them;
//   2. write the marked file under its temporary name and read it back;
//   3. Complete with its SHA-256 and size: committed before the rename, so a
//      file in place always has its record;
//   4. rename it into place; if that fails, Remove the copy.
// A run that dies after 1 leaves a reserved copy (listed as such), after 3
// an issued copy whose file never reached its name; neither leaves a file in
// place without a record. Every operation throws RegistryError, and one that
// throws has written nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "registry/matching.h"
#include "registry/record.h"
#include "registry/registry_error.h"

namespace meshmark::registry {

class Store;

struct OpenOptions {
    // To write: a missing SQLite file is created with its folder, and an
    // older schema is brought up to date. Opened to read, nothing is ever
    // written, and a registry that does not exist yet is Missing.
    bool write = false;
    // How long to wait for another process that holds the registry.
    int waitMilliseconds = 10000;
};

class Registry;
namespace testing {
struct TestRecord;
std::vector<std::int64_t> AddRecords(Registry& registry, const std::vector<TestRecord>& records);
}  // namespace testing

class Registry {
public:
    // `location`: a SQLite file's UTF-8 path or a postgresql:// URL
    // (RegistryLocation in location.h gives the one to use).
    static Registry Open(const std::string& location, const OpenOptions& options = {});
    Registry(Registry&&) noexcept;
    Registry& operator=(Registry&&) noexcept;
    ~Registry();

    // The path, or the URL without its password.
    const std::string& Name() const;

    // In one transaction, one reserved copy of `model` per request, in order:
    // given bits are checked, the others drawn afresh. Bits are unique in the
    // whole registry, kMinDistance apart among the copies of one model, and
    // kMinDistance from the unmarked reading (issuing.h). Throws Conflict for
    // given bits that break that, Exhausted when no fresh bits are found.
    std::vector<Record> Reserve(const SourceModel& model, const std::vector<CopyRequest>& copies);
    // Records the written file of a reserved copy and makes it issued.
    // Throws NotFound for no such copy, Invalid for one already issued.
    Record Complete(std::int64_t id, const FileDigest& file);
    // Forgets a copy, reserved or issued; false when there was none.
    bool Remove(std::int64_t id);

    std::optional<Record> Find(std::int64_t id);
    // The copies whose marked file has this SHA-256: a byte-identical copy.
    std::vector<Record> FindByMarkedFile(const std::string& sha256);
    // Every copy in id order, read in pages so that any number fits in memory.
    void ForEach(const std::function<void(const Record&)>& visit);
    // The `limit` copies whose bits agree best with the reading, best first
    // (ties by id), with the chance over the registry's size that an
    // unrelated model agrees as well. None when the reading decides no bit.
    std::vector<Candidate> Match(const Reading& reading, std::size_t limit = 5);

private:
    struct NewCopy {
        SourceModel model;
        CopyRequest request;
        std::optional<FileDigest> marked;
    };
    friend std::vector<std::int64_t> testing::AddRecords(Registry&, const std::vector<testing::TestRecord>&);

    Registry(std::unique_ptr<Store> store, bool write);
    void BringUpToDate();
    void RequireWrite() const;
    std::vector<std::int64_t> Insert(const std::vector<NewCopy>& copies);
    Payload BitsFor(const NewCopy& copy, std::vector<Payload>& taken);

    std::unique_ptr<Store> store_;
    bool write_;
};

}  // namespace meshmark::registry
