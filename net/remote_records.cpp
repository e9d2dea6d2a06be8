/*
 * Decides whether a ControlRequest carries any change by OR-ing the presence of its optional
 * fields.
 */
#include "net/remote_records.h"

namespace selvane::net {

bool ControlRequest::isEmpty() const {
  // An optional tests true when it holds a value, so running=false or volume=0 still makes the
  // request non-empty.
  const bool any =
      running || centerHz || vfoOffsetHz || mode || bandwidthHz || squelchDb || volume || dbMin ||
      dbMax || deemphasisIndex || nrEnabled || nrStrength || notchEnabled || notchFreqHz ||
      notchQ || autoNotch || stereoEnabled || sourceKind || soapyArgs || antenna ||
      sampleRateHz || gainName || gainDb || agc || scanDevices || recordIq || recordAudio ||
      bookmarkAdd || bookmarkTune || bookmarkRemove || scannerActive || scanStartHz ||
      scanStopHz || scanStepHz || pluginFetch || pluginInstall || pluginRemove ||
      pluginTuneName || pluginTuneAllowed || pluginPresetName || pluginPresetIndex;
  return !any;
}

}  // namespace selvane::net
