// The child that the registry tests start, several at once or as another
// user: reserves copies of one model, each in a transaction of its own.
//   reserve LOCATION SHA256 COUNT  draws COUNT copies
//   given LOCATION SHA256 BITS...  tries to reserve each of the given bits
// Prints "ID BITS" for each copy reserved and "conflict BITS" for given bits
// refused as too close to another copy; any other RegistryError ends it with
// "error PROBLEM MESSAGE" and status 3.
#include <iostream>
#include <string>

#include "registry/registry.h"

using namespace meshmark::registry;

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 5 || (mode != "reserve" && mode != "given")) {
        std::cerr << "usage: registry_child reserve LOCATION SHA256 COUNT | given LOCATION SHA256 BITS...\n";
        return 2;
    }
    try {
        Registry registry = Registry::Open(argv[2], OpenOptions{true, 60000});
        const SourceModel model{argv[3], "model.ply", 50000};
        std::vector<CopyRequest> requests;
        if (mode == "reserve") {
            for (int i = 0, count = std::stoi(argv[4]); i < count; ++i) requests.emplace_back("copy " + std::to_string(i));
        } else {
            for (int i = 4; i < argc; ++i) requests.emplace_back("given " + std::to_string(i), std::nullopt, Payload::FromBits(argv[i]));
        }
        for (const CopyRequest& request : requests) {
            try {
                for (const Record& copy : registry.Reserve(model, {request})) {
                    std::cout << copy.id << ' ' << copy.bits.Bits() << std::endl;
                }
            } catch (const RegistryError& error) {
                if (error.problem() != Problem::Conflict) throw;
                std::cout << "conflict " << request.bits->Bits() << std::endl;
            }
        }
    } catch (const RegistryError& error) {
        std::cout << "error " << ProblemName(error.problem()) << ' ' << error.what() << std::endl;
        return 3;
    }
    return 0;
}
