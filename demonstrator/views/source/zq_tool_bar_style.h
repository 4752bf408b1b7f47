// The main tool bar's style: Fusion with an extension button wide enough to hit and a light
// chevron that shows on the bar's dark background (Fusion's is 12 pixels of dark arrow).
// GUI thread only, as every style.
#pragma once

#include <QProxyStyle>

class ToolBarStyle : public QProxyStyle {
  Q_OBJECT

 public:
  ToolBarStyle();

  // Width of the extension button, the room the bar keeps for it.
  static constexpr int sExtensionExtent = 30;

  // One for every tool bar, owned by the application: the widgets a bar hands back while it is
  // destroyed still ask their style, so it must outlive every window.
  static ToolBarStyle* instance();

  int pixelMetric(PixelMetric aMetric, const QStyleOption* aOption = nullptr,
                  const QWidget* aWidget = nullptr) const override;
  QIcon standardIcon(StandardPixmap aIcon, const QStyleOption* aOption = nullptr,
                     const QWidget* aWidget = nullptr) const override;
};
