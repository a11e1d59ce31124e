#pragma once

#include <QString>

#include "pinger/pinger.h"

class QAction;
class QSlider;

// The fifteen settings in BRIX.INI, section "Pinger". The sliders and the
// menu's check marks hold the live values; this copies them from the file
// once at start-up and back once at exit, and keeps the slider captions.
class TSettingsStore {
 public:
  explicit TSettingsStore(TPinger& p) : P(p) {}

  static const QString& FileName();
  static const QString& Section();

  void LoadSettings();
  // Returns false when the file could not be written (the user was told).
  bool SaveSettings();

  void trkIntervalChange();
  void trkTimeoutChange();
  void trkStopAfterChange();

  // One row per stored value, in the order they are read and written: the
  // slider or the menu item that holds it, and its default.
  struct TRow {
    const char* Key;
    int Default;
    QSlider* TPingerControls::*Slider;
    QAction* TPingerControls::*Item;
  };
  static const TRow* Rows(int* count);

 private:
  void UpdateIntervalCaption();
  void UpdateTimeoutCaption();
  void UpdateStopAfterCaption();

  TPinger& P;
};
