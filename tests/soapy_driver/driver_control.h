#pragma once
// Controls of the test driver module that tests reach by opening the module file themselves
// (the same loaded instance SoapySDR uses). C linkage so that dlsym finds them.
//
// Device arguments the driver understands (on top of "label" and "serial", which identify a
// device; lists are separated by '|'):
//   rate=2e6 center=1e8   initial sample rate and centre frequency
//   maxrate=2e7           rates above throw std::invalid_argument("unsupported sample rate")
//   tone=1e5              offset of the delivered tone in Hz (amplitude 0.5)
//   signal=tone           the signal delivered (see driver_signal.h)
//   antennas=RX|TX/RX     antenna names;   gains=LNA|VGA   gain element names
//   agc=1                 whether an automatic gain mode exists
//   hwkey=, drvkey=       hardware and driver keys (may be empty)
//   channels=1            number of RX channels;   nostream=1   setupStream returns no stream
//   throw=setFrequency|readStream   calls that throw;  throwkind=std|empty|other
// The enumeration list comes from SELVANE_TEST_SOAPY_DEVICES: devices separated by ';', each a
// SoapySDR argument string; without it there is one device "Selvane test device", serial 0001.

extern "C" {
// Queues actions for the next readStream calls, comma-separated, used in order: "ok" (a normal
// block), "zero" (returns 0), "timeout", "overflow", "corrupt", "error" (SOAPY_SDR_STREAM_ERROR),
// "nan" and "inf" (a normal block with one non-finite component), "throw" (std::runtime_error
// "test device read failure"), "throwother" (throws an int), "stall" (waits the whole timeout,
// then times out). Replaces what was queued.
typedef void (*SelvanetestScriptReads)(const char* script);
// readStream calls since the last reset, and device calls that ran while another device call of
// the same device was still inside the driver.
typedef long (*SelvanetestCounter)(void);
typedef void (*SelvanetestReset)(void);
}

inline constexpr const char* kSelvanetestScriptReads = "selvanetest_script_reads";
inline constexpr const char* kSelvanetestReadCalls = "selvanetest_read_calls";
inline constexpr const char* kSelvanetestOverlaps = "selvanetest_overlaps";
inline constexpr const char* kSelvanetestReset = "selvanetest_reset";
