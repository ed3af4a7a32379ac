// firstlight run [SCENARIO]: boot the module on the scenario's machine (the
// built-in notebook when none is given) and report what happened.
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "tools/boot.h"
#include "tools/builders/vbt_builder.h"
#include "tools/commands.h"
#include "tools/report_exports.h"
#include "tools/screenshots.h"
#include "sim/output/output_picture.h"
#include "tools/scenario.h"
#include "tools/trace.h"

namespace tools {

// Registers the run subcommand; its closure, run after parsing, prepares one boot from the options
// and reports on it. The scenario gives the machine, while a save-state blob, VBT or firmware
// image from a file can take the place of part of it. Exports and screenshots hang on hooks that
// BootScenario is given for before and after the boot. Options that do not go together are refused
// before the boot, and problems found outside it are added to the report before the exports are
// finished and the report is printed.
void AddRunCommand(CLI::App& app, Action& action) {
  struct Options {
    std::string scenario;
    std::string saveState;
    std::string vbt;
    std::string image;
    bool json = false;
    std::string trace;
    std::vector<std::string> traceWindows;
    // Optional, so that an option left out differs from one given as empty text. The text is
    // parsed later by ParseTraceTime, which is also handed the option's name.
    std::optional<std::string> traceFrom;
    std::optional<std::string> traceTo;
    std::string perfetto;
    std::string report;
    std::string screenshot;
    bool testCard = false;
    std::string setMode;
  };
  auto options = std::make_shared<Options>();
  CLI::App* run = app.add_subcommand(
      "run", "boot the module on a scenario's machine (default: the built-in notebook)");
  run->add_option("SCENARIO", options->scenario, "scenario file (TOML)");
  run->add_option("--save-state", options->saveState,
                  "boot this save-state blob instead of the scenario's (e.g. one dumped from a "
                  "platform); the scenario still gives the machine");
  run->add_option("--vbt", options->vbt,
                  "boot this VBT image (e.g. one extracted from a platform) in place of the "
                  "scenario's [vbt] section");
  run->add_option("--image", options->image,
                  "boot this firmware image (the PE32 file the firmware build writes, "
                  "firstlight.efi) on the machine's emulated i386 instead of the host build");
  run->add_flag("--json", options->json, "print the report as JSON");
  run->add_option("--trace", options->trace,
                  "write every recorded access and device event to this file, one line each "
                  "in time order");
  run->add_option("--trace-window", options->traceWindows,
                  "record only this window: REGION or REGION:FIRST-LAST, REGION one of port, "
                  "mmio, aperture, chipset, ram (repeatable; default: everything)");
  run->add_option("--trace-from", options->traceFrom, "record from this virtual time (ns)");
  run->add_option("--trace-to", options->traceTo, "record up to this virtual time (ns)");
  run->add_option("--perfetto", options->perfetto,
                  "write the boot as a Chrome trace-event JSON file that Perfetto opens (register "
                  "writes in the windows of --trace-window, --trace-from and --trace-to)");
  run->add_option("--report", options->report,
                  "write a report page of the boot, DIR/index.html, that opens in any browser "
                  "with no network");
  run->add_option("--screenshot", options->screenshot,
                  "write what the displays show after the boot to this PNG file: the lit display's "
                  "picture; with several lit, one file each, named FILE-port-B.png and so on (port E: "
                  "the analog monitor); with none lit, the first display's, black at its native size");
  run->add_option("--set-mode", options->setMode,
                  "after the boot, do what a graphics driver would (host build only): install the "
                  "graphics output on the output combination COMBINATION[:MODE] (an index as the "
                  "report lists them, or a display name such as EDP1, DP1 or \"CRT1 + HDMI2\"), "
                  "build its mode list and apply mode MODE (default 0)");
  run->add_flag("--test-card", options->testCard,
                "after the boot, draw a test card through the installed graphics output's Blt "
                "and read it back (host build only)");
  run->callback([&action, options] {
    action = [options] {
      Scenario scenario =
          options->scenario.empty() ? DefaultScenario() : LoadScenarioFile(options->scenario);
      // Refused before either file is read, so the message is about the options even when a path
      // is bad as well.
      if (!options->vbt.empty() && !options->saveState.empty()) {
        throw std::runtime_error(
            "give --save-state or --vbt, not both: a save-state blob carries its own VBT");
      }
      // Kept aside until after the boot, because the report they belong in does not exist yet.
      std::vector<std::string> vbtProblems;
      if (!options->vbt.empty()) {
        // Replaces whatever image the scenario's own [vbt] section left here. The walk below only
        // gathers problems; a damaged table does not stop the boot.
        scenario.saveState.vbtImage = ReadBinaryFile(options->vbt, kVbtFile);
        vbtProblems = WalkVbt(*scenario.saveState.vbtImage).problems;
      }
      std::optional<std::vector<uint8_t>> blob;
      // Stays unset without the option, and BootScenario is then given a null pointer.
      if (!options->saveState.empty()) blob = ReadBinaryFile(options->saveState, kSaveStateFile);
      ExportRequest exportRequest;
      exportRequest.traceFile = options->trace;
      exportRequest.perfettoFile = options->perfetto;
      exportRequest.reportDir = options->report;
      // Only these two outputs use the windows. With neither, the other branch refuses the window
      // options instead of ignoring them, so --report DIR --trace-from 0 alone is an error.
      if (!options->trace.empty() || !options->perfetto.empty()) {
        TraceRequest& request = exportRequest.windows;
        for (const std::string& w : options->traceWindows) {
          request.windows.push_back(ParseTraceWindow(w));
        }
        if (options->traceFrom) request.fromNs = ParseTraceTime(*options->traceFrom, "--trace-from");
        if (options->traceTo) request.toNs = ParseTraceTime(*options->traceTo, "--trace-to");
        // Checked only when both ends are given; one end alone leaves the other open. Equal times
        // pass, so 500 to 500 is accepted and 501 to 500 is not.
        if (request.fromNs && request.toNs && *request.fromNs > *request.toNs) {
          throw std::invalid_argument(fmt::format("--trace-from {} is after --trace-to {}",
                                                  *request.fromNs, *request.toNs));
        }
      } else if (!options->traceWindows.empty() || options->traceFrom || options->traceTo) {
        throw std::runtime_error(
            "--trace-window, --trace-from and --trace-to go with --trace FILE or --perfetto FILE");
      }
      // The files are written as the boot goes (BootExports streams the log).
      BootExports exports(exportRequest);
      // Both hooks stay empty when nothing is exported and no screenshot is asked for. They hold
      // exports by reference, which works because exports lives until this closure returns, after
      // the boot.
      std::function<void(sim::Machine&)> beforeBoot, afterBoot;
      if (exports.Any()) {
        beforeBoot = [&exports](sim::Machine& m) { exports.BeforeBoot(m); };
        afterBoot = [&exports](sim::Machine& m) { exports.AfterBoot(m); };
      }
      if (!options->screenshot.empty()) {
        // The picture is taken once the machine has run on after the
        // services (and the test card, when drawn, is on the screen).
        const std::string path = options->screenshot;
        // Wraps the earlier hook instead of replacing it: the capture copies the old afterBoot
        // before the assignment overwrites it. The exports thus take their after-boot step first
        // and the screenshot follows. Without exports the copy is empty, and calling an empty
        // std::function throws, hence the test before the call.
        afterBoot = [path, traceDone = afterBoot](sim::Machine& m) {
          if (traceDone) traceDone(m);
          WriteScreenshots(sim::ComposeOutputs(m), path);
        };
      }
      // This check and the next come before the image is read, so a wrong combination is reported
      // ahead of any fault in the file.
      if (options->testCard && !options->image.empty()) {
        throw std::runtime_error(
            "--test-card draws through the host build's graphics output; it does not go with --image");
      }
      if (!options->setMode.empty() && !options->image.empty()) {
        throw std::runtime_error(
            "--set-mode runs the host build's graphics output operations; it does not go with --image");
      }
      std::optional<std::vector<uint8_t>> image;
      if (!options->image.empty()) {
        image = ReadBinaryFile(options->image, kImageFile);
        try {
          // Parsed only for its errors, and the result is dropped. A file that is not a usable
          // PE32 fails here, before the boot, with its path put in front of the parser's message.
          sim::ParsePe32(*image);
        } catch (const sim::ImageError& e) {
          throw std::runtime_error(options->image + ": " + e.what());
        }
      }
      BootOptions boot;
      boot.testCard = options->testCard;
      if (!options->setMode.empty()) boot.setMode = ParseSetModeRequest(options->setMode);
      // The blob and the image are passed as pointers into the optionals above, null when not
      // given; those optionals stay in scope for the whole call.
      BootReport report = BootScenario(scenario, blob ? &*blob : nullptr, beforeBoot, afterBoot,
                                       image ? &*image : nullptr, boot);
      // The first test covers a boot that has no test card result; only a card that was tried and
      // not drawn adds a problem.
      if (report.testCard && !report.testCard->drawn) report.problems.push_back("test card: " + report.testCard->problem);
      // The module boots whatever table it is given; its damage is still
      // worth a word and a failing exit status.
      for (const std::string& p : vbtProblems) report.problems.push_back("vbt: " + p);
      // Comes after the last problem is added, so that the exports and the printed report are
      // given the same list.
      exports.Finish(report);
      if (options->json) {
        // Replacing invalid UTF-8 keeps dump from throwing after the boot is done, when the whole
        // report would be lost.
        std::printf("%s\n", ToJson(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
      } else {
        std::fputs(FormatText(report).c_str(), stdout);
      }
      return report.Succeeded() ? 0 : 1;
    };
  });
}

}  // namespace tools
