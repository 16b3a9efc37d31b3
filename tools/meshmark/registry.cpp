// meshmark registry: the copies marked for recipients, as the registry
// keeps them. It only reads: copies are recorded by marking them.
#include <iostream>
#include <memory>

#include "registry/location.h"
#include "registry/registry.h"
#include "tools/meshmark/command.h"
#include "tools/meshmark/error_report.h"
#include "tools/meshmark/exit_status.h"
#include "tools/meshmark/record_csv.h"
#include "tools/meshmark/record_json.h"
#include "tools/meshmark/registry_access.h"

namespace meshmark::cli {
namespace {

using registry::CopyState;
using registry::Problem;
using registry::Record;
using registry::Registry;
using registry::RegistryError;

// Filled by CLI11 while it parses and read later by the Run functions. Each subcommand uses only
// its own part: id belongs to show and format to export.
struct RegistryOptions {
    std::string location;
    std::int64_t id = 0;
    std::string format;
};

// Free text on one line of a terminal: control characters as escapes.
std::string OneLine(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            // The high and low four bits pick one digit each: byte 0x1B gives 1 and b, shown as
            // \x1b. Escaping it keeps recorded text from sending control sequences to the
            // terminal. Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
            static const char kHex[] = "0123456789abcdef";
            shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
        } else {
            shown += c;
        }
    }
    return shown;
}

const char* StateName(const Record& record) { return record.state == CopyState::Issued ? "issued" : "reserved"; }

void PrintListLine(const Record& r) {
    std::string id = std::to_string(r.id);
    // Pads short ids on the left to six columns, so 42 gets four spaces; a longer id is printed
    // whole and shifts its line.
    if (id.size() < 6) id.insert(0, 6 - id.size(), ' ');
    // "issued" is two letters shorter than "reserved", and the two extra spaces keep the
    // recipients in one column.
    std::cout << id << "  " << r.time << "  " << StateName(r) << (r.state == CopyState::Issued ? "  " : "") << "  "
              << OneLine(r.recipient) << "  (" << OneLine(r.model.fileName) << ")"
              << (r.state == CopyState::Reserved ? "  not completed: no marked file was recorded as written" : "")
              << "\n";
}

void PrintRecord(const Record& r, const std::string& registryName) {
    const auto row = [](const char* label, const std::string& value) {
        // Values start at a fixed column: "marked file" has 11 characters and gets 4 spaces. A
        // label must not be longer than 15 characters, or the unsigned subtraction would wrap to a
        // huge count.
        std::cout << "  " << label << std::string(15 - std::char_traits<char>::length(label), ' ') << value << "\n";
    };
    std::cout << "copy #" << r.id << " in " << registryName << "\n";
    row("recipient", OneLine(r.recipient));
    row("state", std::string(StateName(r)) +
                     (r.state == CopyState::Reserved ? " (bits held; no marked file was recorded as written)" : ""));
    row("time (UTC)", r.time);
    row("model", OneLine(r.model.fileName) + ", " + std::to_string(r.model.pointCount) + " points");
    row("model SHA-256", r.model.sha256);
    row("bits", r.bits.Bits() + (r.drawn ? " (drawn by the registry)" : " (given)"));
    // Rows for optional values are left out altogether when there is nothing recorded, unlike the
    // JSON form, which shows null.
    if (r.text) row("text", "\"" + OneLine(*r.text) + "\"");
    if (r.marked) row("marked file", std::to_string(r.marked->size) + " bytes, SHA-256 " + r.marked->sha256);
    row("marked by", "meshmark " + r.toolVersion);
    if (r.note) row("note", OneLine(*r.note));
}

// Nothing recorded is an empty registry to list, not a failure.
std::unique_ptr<Registry> OpenToRead(const std::string& location, bool& missing) {
    try {
        return std::make_unique<Registry>(Registry::Open(location));
    } catch (const RegistryError& error) {
        // Only a missing registry is turned into nullptr with missing set; a locked or damaged
        // one, for example, goes on to the caller as an error.
        if (error.problem() != Problem::Missing) throw;
        missing = true;
        return nullptr;
    }
}

// Prints each record as ForEach hands it over, without collecting them first. An empty or missing
// registry still ends with kExitOk.
int RunList(const RegistryOptions& options, const GlobalOptions& global) {
    bool missing = false;
    const std::unique_ptr<Registry> registry = OpenToRead(ChosenRegistry(options.location), missing);
    std::size_t count = 0;
    if (registry) {
        registry->ForEach([&](const Record& record) {
            // Counted even when quiet prints nothing, because the count decides whether the
            // message below is due.
            ++count;
            if (global.json) {
                std::cout << JsonLine(RecordJson(record)) << "\n";
            } else if (!global.quiet) {
                PrintListLine(record);
            }
        });
    }
    // The notice goes to stderr, so stdout carries nothing but records. With --json an empty
    // registry gives no output at all.
    if (count == 0 && !global.quiet && !global.json) {
        std::cerr << "meshmark registry: no copies recorded"
                  << (missing ? " (" + registry::DisplayName(ChosenRegistry(options.location)) + " holds none yet)" : "")
                  << "\n";
    }
    return kExitOk;
}

int RunShow(const RegistryOptions& options, const GlobalOptions& global) {
    const std::string location = ChosenRegistry(options.location);
    bool missing = false;
    const std::unique_ptr<Registry> registry = OpenToRead(location, missing);
    // A missing registry and an unknown id both end as an empty record and so as the same NotFound
    // error, which guarded turns into kExitNoSuchCopy. Past that check registry cannot be null,
    // which the call to registry->Name() relies on.
    const std::optional<Record> record = registry ? registry->Find(options.id) : std::nullopt;
    if (!record) {
        throw RegistryError(Problem::NotFound, registry ? registry->Name() : location,
                            "no copy #" + std::to_string(options.id));
    }
    if (global.json) {
        std::cout << JsonLine(RecordJson(*record)) << "\n";
    } else if (!global.quiet) {
        PrintRecord(*record, registry->Name());
    }
    return kExitOk;
}

// The unused GlobalOptions parameter keeps the signature that guarded expects of all three Run
// functions; --quiet and --json have no effect here.
int RunExport(const RegistryOptions& options, const GlobalOptions&) {
    bool missing = false;
    const std::unique_ptr<Registry> registry = OpenToRead(ChosenRegistry(options.location), missing);
    const bool csv = options.format == "csv";
    // Written before the registry is looked at, so exporting a missing registry as CSV still gives
    // a header line, while jsonl gives empty output.
    if (csv) std::cout << CsvHeader();
    if (registry) {
        registry->ForEach([&](const Record& record) {
            std::cout << (csv ? CsvLine(record) : JsonLine(RecordJson(record)) + "\n");
        });
    }
    // Pushes out what is still buffered, so that a full disk or closed pipe shows in the stream's
    // state before the exit status is chosen from it.
    std::cout.flush();
    return std::cout ? kExitOk : kExitWriteFailed;
}

}  // namespace

// Parsing only stores a closure in runner; the registry is opened when that closure is called.
// global and runner are captured by reference and must outlive the parsing, and global must also
// live until the closure has run.
void AddRegistryCommand(CLI::App& app, const GlobalOptions& global, Runner& runner) {
    // Shared, because CLI11 writes into these fields and the closures read them after this
    // function has returned.
    auto options = std::make_shared<RegistryOptions>();
    CLI::App* command = app.add_subcommand("registry", "List the copies marked for recipients, as the registry keeps them.");
    command->require_subcommand(1);
    // Options a subcommand does not know are passed up to its parent, so --registry may follow
    // list, show or export, and the application's own options may too.
    command->fallthrough();
    AddRegistryOption(*command, options->location);
    command->footer(
        "  meshmark registry list [--json]\n"
        "  meshmark registry show ID [--json]\n"
        "  meshmark registry export --format csv|jsonl\n\n"
        "Copies are recorded when they are marked. A registry is a SQLite file, by default one per user,\n"
        "created when the first copy is recorded, or a team's PostgreSQL database named by a\n"
        "postgresql:// URL; --registry or $MESHMARK_REGISTRY chooses it. Listing never creates one.\n\n"
        "Exit status: 0 listed; 2 bad arguments; 6 internal failure; 8 the output cannot be written;\n"
        "10 the registry cannot be used (locked, read-only, damaged, newer, unreachable); 11 no such copy.");

    // Wraps a Run function so that a RegistryError thrown anywhere in it is reported and becomes
    // the exit status. Other exceptions pass through to whoever calls the runner.
    const auto guarded = [&global](int (*run)(const RegistryOptions&, const GlobalOptions&),
                                   std::shared_ptr<RegistryOptions> chosen) {
        return [&global, run, chosen] {
            try {
                return run(*chosen, global);
            } catch (const RegistryError& error) {
                return ReportRegistryError(global, "registry", error);
            }
        };
    };
    CLI::App* list = command->add_subcommand("list", "One line per copy, oldest first.");
    // guarded is copied into the callback, since the local variable is gone by the time parsing
    // calls it.
    list->callback([&runner, guarded, options] { runner = guarded(RunList, options); });
    CLI::App* show = command->add_subcommand("show", "Everything recorded of one copy.");
    show->add_option("id", options->id, "the copy's id, as list shows it")->required();
    show->callback([&runner, guarded, options] { runner = guarded(RunShow, options); });
    CLI::App* exporting = command->add_subcommand("export", "Every copy, as CSV or JSON lines, on stdout.");
    exporting->add_option("--format", options->format, "csv or jsonl")->required()->check(CLI::IsMember({"csv", "jsonl"}));
    exporting->callback([&runner, guarded, options] { runner = guarded(RunExport, options); });
    for (CLI::App* sub : {list, show, exporting}) sub->fallthrough();
}

}  // namespace meshmark::cli
