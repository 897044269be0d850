// The compressor's output pinned byte for byte: every corpus file is
// compressed by CmpCompress and by the independent reference encoder
// (cmp_encode_ref.py, written from the compressor's description alone), and
// the two outputs must be identical. Other tests check that the output
// decodes and what it costs; only this one notices a change in the match
// search, the tie rules of the code build or the block splits, which peers
// and stored files would see.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "CmpTestUtil.h"
#include "TestSupport/KvTest.h"

namespace {

struct Job {
    std::string name;
    Bytes input;
    bool withDict = false;
    Bytes dict;
};

// What the reference encoder says of one job.
struct Reference {
    Bytes output;
    uint32_t coded = 0;   // bytes of its coded stream, also when stored
    bool stored = false;
    std::vector<uint32_t> blocks;   // symbols per block
};

Bytes Prefix(const Bytes& data, size_t n) {
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(n, data.size())));
}

// Literal-heavy data that still compresses: bytes drawn evenly from 128
// values, so 3-byte repeats are rare and blocks fill to the symbol limit.
Bytes MakeSevenBit(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(0x20 + random() % 128);
    return out;
}

std::vector<Job> Corpus() {
    std::vector<Job> jobs;
    auto add = [&](std::string name, Bytes input) { jobs.push_back({std::move(name), std::move(input), false, {}}); };
    auto addDict = [&](std::string name, Bytes input, Bytes dict) {
        jobs.push_back({std::move(name), std::move(input), true, std::move(dict)});
    };
    const Bytes text = MakeText(150000, 21);
    const Bytes records = MakeRecords(60000, 22);
    const Bytes runs = MakeRuns(90000, 23);
    const Bytes random = MakeRandom(70000, 24);
    const Bytes sevenBit = MakeSevenBit(80000, 25);

    // Whole files of each kind, past the block limits (4096-symbol steps,
    // 65536 symbols) and the 32768-byte window.
    add("text", text);
    add("records", records);
    add("runs", runs);
    add("random", random);
    add("seven-bit", sevenBit);
    add("mixed", [&] {
        Bytes out;
        for (size_t i = 0; i < 40000; i += 1000) {
            const Bytes& from = (i / 1000) % 3 == 0 ? text : (i / 1000) % 3 == 1 ? records : random;
            out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(i),
                       from.begin() + static_cast<std::ptrdiff_t>(i + 1000));
        }
        return out;
    }());
    add("zeros", Bytes(100000, 0));
    // Few letters: chains far longer than the candidate limits, permuted
    // 3-byte keys in one hash bucket, and best lengths on both sides of the
    // limit rule when the 64th, 128th and 192nd candidates come up.
    for (const uint32_t letters : {4u, 16u}) {
        std::mt19937 random(40 + letters);
        Bytes out(40000);
        for (uint8_t& byte : out)
            byte = static_cast<uint8_t>('a' + random() % letters);
        add(std::to_string(letters) + " letters", out);
    }

    // Sizes around the stored form: every size up to 300 bytes of text,
    // runs and records, so coded streams of exactly n - 4 bytes and streams
    // that miss by 1 to 3 bytes both occur; short inputs are always stored.
    for (size_t n = 0; n <= 300; ++n) {
        add("text/" + std::to_string(n), Prefix(text, n));
        add("runs/" + std::to_string(n), Prefix(runs, n));
        add("records/" + std::to_string(n), Prefix(records, n));
    }

    // With a dictionary: edited versions, a version whose parts moved (the
    // predicted position jumps), a dictionary too short to index, and the
    // size rule's edges (2 x dictionary >= n and 2 x n >= dictionary).
    const Bytes oldText = Prefix(text, 40000);
    addDict("text edited", MakeEdited(oldText, 31), oldText);
    const Bytes oldRecords = Prefix(records, 30000);
    addDict("records edited", MakeEdited(oldRecords, 32), oldRecords);
    Bytes moved(oldText.begin() + 25000, oldText.end());
    moved.insert(moved.end(), oldText.begin(), oldText.begin() + 25000);
    addDict("text moved", MakeEdited(moved, 33), oldText);
    addDict("runs against text", Prefix(runs, 30000), oldText);
    addDict("short dictionary", Prefix(text, 10), Prefix(text, 6));
    addDict("dictionary half", Prefix(text, 1000), Bytes(text.begin() + 500, text.begin() + 1000));
    addDict("dictionary under half", Prefix(text, 1000), Bytes(text.begin() + 501, text.begin() + 1000));
    addDict("dictionary double", Prefix(text, 1000), Prefix(text, 2000));
    addDict("dictionary over double", Prefix(text, 1000), Prefix(text, 2001));
    for (size_t n = 0; n <= 120; n += 3)
        addDict("edited/" + std::to_string(n), MakeEdited(Prefix(text, n), 34), Prefix(text, n));
    return jobs;
}

// Runs the reference encoder over every job; false when python3 could not run.
bool RunEncoder(const std::vector<Job>& jobs, std::vector<Reference>* out) {
    TempDir dir;
    std::string lines;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::string id = std::to_string(i);
        lines += dir.Write("in" + id, jobs[i].input) + " " + (jobs[i].withDict ? dir.Write("dict" + id, jobs[i].dict) : "-") +
                 " " + dir.Path("out" + id) + "\n";
    }
    const std::string list = dir.Write("jobs.txt", Bytes(lines.begin(), lines.end()));
    const std::string script = std::string(KV_SOURCE_DIR) + "/Base/compress/Tests/cmp_encode_ref.py";
    std::string report;
    if (KvRunCommand("python3 '" + script + "' < '" + list + "'", &report) != 0)
        return false;
    std::istringstream text(report);
    out->assign(jobs.size(), Reference{});
    size_t i = 0;
    for (std::string line; std::getline(text, line) && i < jobs.size(); ++i) {
        Reference& r = (*out)[i];
        std::istringstream fields(line);
        std::string path, coded, stored, blocks;
        fields >> path >> coded >> stored >> blocks;
        r.coded = static_cast<uint32_t>(std::stoul(coded.substr(coded.find('=') + 1)));
        r.stored = stored == "stored=1";
        std::istringstream counts(blocks.substr(blocks.find('=') + 1));
        for (std::string count; std::getline(counts, count, ',');)
            r.blocks.push_back(static_cast<uint32_t>(std::stoul(count)));
        std::ifstream file(dir.Path("out" + std::to_string(i)), std::ios::binary);
        r.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return i == jobs.size();
}

std::string FirstDifference(const Bytes& ours, const Bytes& theirs) {
    size_t at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at])
        ++at;
    return "lengths " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size()) + ", first difference at byte " +
           std::to_string(at);
}

TEST(CmpExactTest, OutputMatchesTheReferenceEncoderByteForByte) {
    const std::vector<Job> jobs = Corpus();
    std::vector<Reference> references;
    ASSERT_TRUE(RunEncoder(jobs, &references)) << "the reference encoder (python3) did not run";

    std::map<std::string, int> seen;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        const Reference& ref = references[i];
        const Bytes ours = Compress(job.input, job.withDict ? &job.dict : nullptr);
        EXPECT_TRUE(ours == ref.output) << job.name << ": " << FirstDifference(ours, ref.output);

        // What the corpus reached, by the reference encoder's account.
        const uint32_t n = static_cast<uint32_t>(job.input.size());
        if (!ref.stored && ref.coded + 4 == n)
            ++seen["coded at n - 4"];
        if (ref.stored && n >= 8 && ref.coded + 4 > n && ref.coded <= n)
            ++seen["stored, missing by up to 4 bytes"];
        for (size_t b = 0; b < ref.blocks.size(); ++b) {
            if (ref.blocks[b] == 65536)
                ++seen["a block of 65536 symbols"];
            if (b + 1 < ref.blocks.size() && ref.blocks[b] < 65536)
                ++seen["a block ended early by its copies"];
        }
        if (job.withDict && !ref.stored && ref.output.size() >= 4 && (ref.output[3] >> 4) == 1)
            ++seen["coded with a dictionary"];
    }
    for (const char* what : {"coded at n - 4", "stored, missing by up to 4 bytes", "a block of 65536 symbols",
                             "a block ended early by its copies", "coded with a dictionary"}) {
        EXPECT_GT(seen[what], 0) << "the corpus never reached: " << what;
    }
}

} // namespace
