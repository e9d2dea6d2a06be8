// The plugin loader against real libraries: every rejection with its exact text, guarded
// queries, scan order and filters, and what an accepted plugin's record holds.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "core/plugin_validation.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/test_plugins.h"

namespace selvane::core {
namespace {

namespace fs = std::filesystem;
using testkit::testPluginPath;

// Loads one file; an accepted library stays loaded until the end of the test program.
LoadedPlugin load(const std::string& relative) {
  // Accepted libraries are moved here and stay open until the test program exits, so tables and
  // pointers inside a returned record stay usable after load returns.
  static std::vector<platform::DynamicLibrary> kept;
  platform::DynamicLibrary keep;
  LoadedPlugin r = loadPlugin(testPluginPath(relative), keep);
  // A library is left open exactly when the plugin is accepted; a rejected file never leaves a
  // handle behind.
  EXPECT_EQ(keep.isOpen(), r.loaded);
  if (keep.isOpen()) kept.push_back(std::move(keep));
  return r;
}

// Pairs a descriptor variant's file stem with the exact rejection text the loader must give for
// it.
struct RejectionCase {
  const char* variant;
  const char* error;
};

// One descriptor variant per rule; the library copy's name selects the variant.
const RejectionCase kRejections[] = {
    {"declines", "the plugin declined this host version (its query returned null)"},
    {"abi_version_2",
     "built against a different plugin ABI version (host requires exactly 3, plugin reports 2) "
     "- rebuild the plugin against this host's plugin_abi"},
    {"descriptor_size",
     "plugin descriptor size does not match this host's (host 56 bytes, plugin 48)"},
    {"null_name", "descriptor has no name"},
    {"empty_name", "descriptor has no name"},
    {"no_version", "descriptor has no version string"},
    {"null_author", "descriptor has a null author (use \"\" if unknown)"},
    {"no_licence", "descriptor declares no licence, which this host requires"},
    {"no_capabilities", "descriptor declares no capabilities"},
    {"table_count_0", "descriptor declares an implausible number of capability tables (0 declared, limit 32)"},
    {"table_count_33", "descriptor declares an implausible number of capability tables (33 declared, limit 32)"},
    {"null_tables", "descriptor declares capabilities but supplies no capability table"},
    {"unknown_caps_only",
     "every capability it declares is one this host does not know - it was built for a newer "
     "version of Orbalt (it declares only 0x00000200, and this host knows none of those)"},
    {"host_client_and_preset_only",
     "every capability it declares is one this host does not know - it was built for a newer "
     "version of Orbalt (it declares only 0x00000000, and this host knows none of those)"},
    {"kind_3_entry", "declares SELVANE_CAP_DECODER but supplies no decoder table"},
    {"no_decoder_table", "declares SELVANE_CAP_DECODER but supplies no decoder table"},
    {"decoder_size", "decoder table size does not match this host's (host 40 bytes, plugin 48)"},
    {"decoder_rate_999", "decoder requests an implausible audio sample rate"},
    {"decoder_rate_1000001", "decoder requests an implausible audio sample rate"},
    {"decoder_null_fn", "decoder table has a null function pointer"},
    {"no_iq_table", "declares SELVANE_CAP_IQ_DECODER but supplies no IQ decoder table"},
    {"iq_size", "IQ decoder table size does not match this host's (host 64 bytes, plugin 56)"},
    {"iq_rate_7999",
     "IQ decoder requests a sample rate this host cannot deliver (required 7999.9 Hz, preferred "
     "0 Hz; 0 or 8000..6.144e+07 Hz)"},
    {"iq_rate_nan",
     "IQ decoder requests a sample rate this host cannot deliver (required 0 Hz, preferred nan "
     "Hz; 0 or 8000..6.144e+07 Hz)"},
    {"iq_rate_above_max",
     "IQ decoder requests a sample rate this host cannot deliver (required 0 Hz, preferred "
     "6.144e+07 Hz; 0 or 8000..6.144e+07 Hz)"},
    {"iq_null_fn", "IQ decoder table has a null function pointer (only retune may be null)"},
    {"no_image_table", "declares SELVANE_CAP_IMAGE_DECODER but supplies no image decoder table"},
    {"image_size", "image decoder table size does not match this host's (host 80 bytes, plugin 72)"},
    {"image_input_3", "image decoder declares neither audio nor IQ input"},
    {"image_iq_rate_1000", "image decoder asks for a sample rate this host cannot deliver"},
    {"image_audio_rate_999", "image decoder asks for a sample rate this host cannot deliver"},
    {"image_audio_rate_nan", "image decoder asks for a sample rate this host cannot deliver"},
    {"image_null_fn", "image decoder table has a null function pointer"},
    {"no_track_table", "declares SELVANE_CAP_TRACK_SOURCE but supplies no track table"},
    {"track_size", "track source table size does not match this host's"},
    {"track_null_fn", "track source table has a null function pointer"},
    {"no_panel_table", "declares SELVANE_CAP_PANEL but supplies no panel table"},
    {"panel_size", "panel table size does not match this host's"},
    {"panel_no_title", "panel table has a null function pointer or no window title"},
    {"panel_empty_title", "panel table has a null function pointer or no window title"},
    {"panel_null_fn", "panel table has a null function pointer or no window title"},
    {"no_host_client_table", "declares SELVANE_CAP_HOST_CLIENT but supplies no table"},
    {"host_client_size", "host-client table size does not match this host's"},
    {"host_client_null_attach", "host-client table has a null attach pointer"},
    {"no_preset_table", "declares SELVANE_CAP_PRESET but supplies no table"},
    {"preset_size", "preset table size does not match this host's"},
    {"preset_null_fn", "preset table has a null function pointer"},
    {"no_basemap_table", "declares SELVANE_CAP_BASEMAP but supplies no table"},
    {"basemap_size", "basemap table size does not match this host's"},
    {"basemap_null_slot", "basemap table has a null function pointer"},
    {"basemap_no_attribution",
     "basemap supplies no attribution string, which map imagery licences require"},
    {"basemap_tile_63", "basemap declares an unusable tile size or zoom range"},
    {"basemap_tile_1025", "basemap declares an unusable tile size or zoom range"},
    {"basemap_zoom_reversed", "basemap declares an unusable tile size or zoom range"},
    {"basemap_zoom_25", "basemap declares an unusable tile size or zoom range"},
    {"no_track_info_table", "declares SELVANE_CAP_TRACK_INFO but supplies no table"},
    {"track_info_size", "track-info table size does not match this host's"},
    {"track_info_null_fn", "track-info table has a null function pointer"},
};

// Each variant breaks one rule. Paired with the accepted boundaries below, the cases pin the
// limits: 1 to 32 capability tables, and decoder sample rates from 1000 to 1000000 Hz inclusive.
TEST(PluginLoader, EveryRejectionCarriesItsText) {
  for (const RejectionCase& c : kRejections) {
    SCOPED_TRACE(c.variant);
    LoadedPlugin r = load(std::string("variants/") + c.variant + ".so");
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(r.error, c.error);
    // A rejected record keeps only its path and the reason.
    EXPECT_EQ(r.path, testPluginPath(std::string("variants/") + c.variant + ".so"));
    // Name, capabilities, decoder table and module handle must all be empty for a rejected file.
    EXPECT_TRUE(r.name.empty());
    EXPECT_EQ(r.capabilities, 0u);
    EXPECT_EQ(r.decoder, nullptr);
    EXPECT_EQ(r.module, nullptr);
  }
}

// Edge values that must still load. Image decoders accept 8000 Hz on audio or IQ input. A basemap
// accepts tile size 64 with zoom 24, while tile sizes 63 and 1025 and zoom 25 are refused. A null
// retune or track pointer is allowed.
TEST(PluginLoader, BoundaryVariantsAreAccepted) {
  const char* accepted[] = {"empty_author",         "unknown_bit_with_decoder",
                            "decoder_null_entry_first", "decoder_rate_1000",
                            "decoder_rate_1000000", "decoder_rate_any",
                            "iq_rate_max",          "iq_null_retune",
                            "image_audio_rate_8000", "image_iq_rate_8000",
                            "image_null_retune",    "track_null_tracks",
                            "basemap_tile_64_zoom_24"};
  for (const char* variant : accepted) {
    SCOPED_TRACE(variant);
    LoadedPlugin r = load(std::string("variants/") + variant + ".so");
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(r.error, "");
    // Each boundary variant names itself after its file stem, which ties the record to the file
    // that produced it.
    EXPECT_EQ(r.name, variant);
  }
  LoadedPlugin extraBit = load("variants/unknown_bit_with_decoder.so");
  // An unknown capability bit is tolerated when a known one such as the decoder is also declared;
  // declaring only unknown bits is a rejection.
  EXPECT_EQ(extraBit.capabilities, 0x201u);  // kept as declared
  EXPECT_NE(extraBit.decoder, nullptr);
  LoadedPlugin author = load("variants/empty_author.so");
  // An empty author loads, while a null author is refused.
  EXPECT_EQ(author.author, "");
}

TEST(PluginLoader, AcceptedPluginKeepsTextsAndTablesOfItsCapabilities) {
  LoadedPlugin r = load("audio_decoder.so");
  ASSERT_TRUE(r.loaded) << r.error;
  EXPECT_EQ(r.name, "Test Audio Decoder");
  EXPECT_EQ(r.version, "1.2.0");
  EXPECT_EQ(r.author, "Orbalt test kit");
  EXPECT_EQ(r.licence, "MIT");
  // Only the tables for declared capabilities are kept; the IQ and basemap pointers stay null.
  EXPECT_EQ(r.capabilities, SELVANE_CAP_DECODER | SELVANE_CAP_PRESET);
  ASSERT_NE(r.decoder, nullptr);
  EXPECT_EQ(r.decoder->rateHz, 48000u);
  ASSERT_NE(r.preset, nullptr);
  EXPECT_EQ(r.preset->count(), 4u);
  EXPECT_EQ(r.iqDecoder, nullptr);
  EXPECT_EQ(r.basemap, nullptr);
  // Both id helpers give the plugin's file name, not its descriptor name.
  EXPECT_EQ(pluginId(r), "audio_decoder.so");
  EXPECT_EQ(pluginIdOf(r), "audio_decoder.so");
}

// A query that faults, throws or hands back memory the host cannot read is refused; the loader
// stays usable and the next plugin loads.
TEST(PluginLoader, FaultyQueriesAreRefusedAndLoadingGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer the faulting variants are not run, because that build leaves
  // faults to the sanitizer.
  GTEST_SKIP() << "faults are left to the sanitizer's own handler in this build";
#endif
  // Each faulty variant with the exception code the guarded query must report in its error text.
  const struct {
    const char* file;
    const char* code;
  } cases[] = {
      {"variants/fault_segv.so", "0xC0000005"},
      {"variants/fault_ill.so", "0xC000001D"},
      {"variants/fault_fpe.so", "0xC0000094"},
      {"variants/garbage_descriptor.so", "0xC0000005"},
      {"variants/garbage_name.so", "0xC0000005"},
      {"broken/throw_query.so", "0xE06D7363"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    LoadedPlugin r = load(c.file);
    EXPECT_FALSE(r.loaded);
    // The text names the query function and the code in hex, and says the plugin was not loaded.
    EXPECT_EQ(r.error, std::string("selvane_plugin_query raised a structured exception (code ") +
                           c.code + ") - the plugin is faulty and was not loaded");
    EXPECT_TRUE(r.name.empty());
    // After each fault a healthy plugin must still load, so a trapped fault leaves the loader
    // usable.
    LoadedPlugin next = load("iq_decoder.so");
    EXPECT_TRUE(next.loaded) << next.error;
  }
}

// A library without the query export and a file that is not a library at all get different texts.
TEST(PluginLoader, FilesThatAreNotPluginsSayWhy) {
  LoadedPlugin noExport = load("broken/no_export.so");
  EXPECT_FALSE(noExport.loaded);
  EXPECT_EQ(noExport.error, "not a selvane plugin: it exports no selvane_plugin_query");

  LoadedPlugin text = load("broken/not_a_library.so");
  EXPECT_FALSE(text.loaded);
  const std::string prefix = "cannot be loaded as a module: ";
  // The platform loader's message follows the fixed prefix. It must name the file and end without
  // a trailing space or newline, and it carries no "(error " number.
  ASSERT_EQ(text.error.compare(0, prefix.size(), prefix), 0) << text.error;
  EXPECT_GT(text.error.size(), prefix.size());
  EXPECT_NE(text.error.find("not_a_library.so"), std::string::npos) << text.error;
  EXPECT_NE(text.error.back(), ' ');
  EXPECT_NE(text.error.back(), '\n');
  EXPECT_EQ(text.error.find("(error "), std::string::npos);
}

TEST(PluginHost, ScanKeepsPluginFilesInByteOrderAndSkipsTheRest) {
  testkit::ScopedTempDir dir;
  // Only names with something before a ".so" ending, in any case, are plugin files; ".so",
  // "x.so.disabled" and "lib.so.1" are skipped.
  for (const char* name : {"b.so", "A.so", "a.SO", ".so", "x.so.disabled", "lib.so.1"})
    ASSERT_TRUE(testkit::copyTestPlugin("templates/variant.so", dir.path(), name));
  // A directory with a plugin name is skipped, but a symbolic link to a library is followed and
  // loaded.
  fs::create_directory(dir.file("y.so"));
  fs::create_symlink(testPluginPath("templates/variant.so"), dir.file("linked.so"));

  PluginHost host;
  host.rescan(dir.path());
  EXPECT_EQ(host.folder(), dir.path());
  std::vector<std::string> ids;
  for (const LoadedPlugin& p : host.plugins()) {
    ids.push_back(pluginId(p));
    EXPECT_TRUE(p.loaded) << p.path << ": " << p.error;
    EXPECT_NE(p.module, nullptr);
  }
  // Byte order puts upper-case letters before lower case, so "A.so" comes before "a.SO".
  EXPECT_EQ(ids, (std::vector<std::string>{"A.so", "a.SO", "b.so", "linked.so"}));
  EXPECT_EQ(host.loadedCount(), 4u);
  // Each copy is its own library with its own state.
  EXPECT_EQ(host.plugins()[0].name, "A");
  EXPECT_EQ(host.plugins()[1].name, "a");

  // unloadAll clears the records as well as the libraries.
  host.unloadAll();
  EXPECT_TRUE(host.plugins().empty());
  EXPECT_EQ(host.loadedCount(), 0u);
}

TEST(PluginHost, MixedFolderKeepsRejectedFilesAsRecords) {
  testkit::ScopedTempDir dir;
  ASSERT_TRUE(testkit::copyTestPlugin("audio_decoder.so", dir.path()));
  ASSERT_TRUE(testkit::copyTestPlugin("variants/declines.so", dir.path()));
  ASSERT_TRUE(testkit::copyTestPlugin("broken/no_export.so", dir.path()));
  ASSERT_TRUE(testkit::copyTestPlugin("broken/not_a_library.so", dir.path()));
  // A file name that is not valid UTF-8 still gets a record, with an error instead of being
  // skipped.
  ASSERT_TRUE(testkit::writeFile(dir.file("name-\xff\xfe.so"), "x"));

  PluginHost host;
  host.rescan(dir.path());
  // Every plugin-named file yields a record, loaded or not: five records, one loaded.
  ASSERT_EQ(host.plugins().size(), 5u);
  EXPECT_EQ(host.loadedCount(), 1u);
  const auto& p = host.plugins();
  EXPECT_EQ(pluginId(p[0]), "audio_decoder.so");
  EXPECT_TRUE(p[0].loaded);
  EXPECT_EQ(pluginId(p[1]), "declines.so");
  EXPECT_EQ(p[1].error, "the plugin declined this host version (its query returned null)");
  EXPECT_EQ(pluginId(p[2]), "name-\xEF\xBF\xBD\xEF\xBF\xBD.so");  // repaired for display
  EXPECT_EQ(p[2].error, "the file name is not valid UTF-8; rename the file to load it");
  EXPECT_EQ(pluginId(p[3]), "no_export.so");
  EXPECT_EQ(pluginId(p[4]), "not_a_library.so");
  EXPECT_FALSE(p[4].loaded);
}

// A missing folder and an empty path both give an empty list rather than an error.
TEST(PluginHost, MissingFolderGivesAnEmptyList) {
  testkit::ScopedTempDir dir;
  PluginHost host;
  host.rescan(dir.file("nowhere"));
  EXPECT_TRUE(host.plugins().empty());
  host.rescan("");
  EXPECT_TRUE(host.plugins().empty());
}

// Loading and unloading over and over leaks nothing and keeps every record intact (checked
// under the address sanitizer in that build).
TEST(PluginHost, RepeatedRescansStayClean) {
  // The counts below assume kExamplePlugins names five plugins that all load, plus the four
  // rejected files copied next.
  testkit::ScopedTempDir dir;
  for (const char* name : testkit::kExamplePlugins)
    ASSERT_TRUE(testkit::copyTestPlugin(name, dir.path()));
  for (const char* name : {"variants/declines.so", "variants/decoder_size.so",
                           "broken/no_export.so", "broken/not_a_library.so"})
    ASSERT_TRUE(testkit::copyTestPlugin(name, dir.path()));
  PluginHost host;
  // The record count stays at nine on every cycle, so each rescan replaces the previous records
  // instead of adding to them.
  for (int cycle = 0; cycle < 200; ++cycle) {
    host.rescan(dir.path());
    ASSERT_EQ(host.plugins().size(), 9u);
    ASSERT_EQ(host.loadedCount(), 5u);
  }
}

TEST(PluginLoader, QueryHelpersReportTheFaultText) {
  // Seeded with a non-null dummy value, never dereferenced, to prove a declining query writes null
  // into it.
  const PluginDescriptor* d = reinterpret_cast<const PluginDescriptor*>(1);
  std::string error = "stale";
  auto declining = [](uint32_t) -> const PluginDescriptor* { return nullptr; };
  // A query that returns null still counts as a successful call: the result is true, the
  // descriptor null and the error cleared; the refusal itself is judged later.
  EXPECT_TRUE(queryDescriptor(declining, d, error));
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(error, "");
#if !defined(__SANITIZE_ADDRESS__)
  auto throwing = [](uint32_t) -> const PluginDescriptor* { throw 42; };
  uint32_t code = 0;
  // The guarded call catches the C++ throw and reports false with the exception code, and
  // queryDescriptor turns that code into queryFaultText's message.
  EXPECT_FALSE(callQueryGuarded(throwing, d, code));
  EXPECT_EQ(code, 0xE06D7363u);
  EXPECT_FALSE(queryDescriptor(throwing, d, error));
  EXPECT_EQ(error, queryFaultText(0xE06D7363u));
#endif
}

TEST(PluginHelpers, ContainsStringAndIqRates) {
  std::vector<std::string> list = {"a.so", "B.so", ""};
  EXPECT_TRUE(containsString(list, "a.so"));
  EXPECT_FALSE(containsString(list, "b.so"));
  // Matching is exact and case-sensitive, and an empty needle is never found even when the list
  // holds an empty string.
  EXPECT_FALSE(containsString(list, ""));
  // A deliverable IQ rate is 0 or 8000 to 61440000 Hz inclusive; NaN and negative rates fail.
  EXPECT_TRUE(isDeliverableIqRate(0.0));
  EXPECT_TRUE(isDeliverableIqRate(8000.0));
  EXPECT_TRUE(isDeliverableIqRate(61440000.0));
  EXPECT_FALSE(isDeliverableIqRate(7999.9));
  EXPECT_FALSE(isDeliverableIqRate(61440000.5));
  EXPECT_FALSE(isDeliverableIqRate(std::nan("")));
  EXPECT_FALSE(isDeliverableIqRate(-1.0));
  // Codes outside the known set map to "unknown rejection", and 0 means accepted.
  EXPECT_STREQ(rejectionText(4), "unknown rejection");
  EXPECT_STREQ(rejectionText(0), "accepted");
  // With no detail pointer, describeRejection gives only the base text for the code.
  EXPECT_EQ(describeRejection(2, nullptr), "built against a different plugin ABI version");
}

}  // namespace
}  // namespace selvane::core
