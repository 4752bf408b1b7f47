#include "zq/views/zq_parameter_panel.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

#include "zq/models/zq_constants.h"
#include "zq/models/zq_data_container.h"
#include "zq/views/zq_text_field_double_validator.h"
#include "zq/views/zq_text_field_int_validator.h"

// Q_INIT_RESOURCE declares its function where it stands: it must run from the global namespace.
static void initQmlResources() { Q_INIT_RESOURCE(zq_qml); }

void ParameterPanel::registerValidators() {
  qmlRegisterType<TextFieldDoubleValidator>("TextFieldDoubleValidator", 1, 0,
                                            "TextFieldDoubleValidator");
  qmlRegisterType<TextFieldIntValidator>("TextFieldIntValidator", 1, 0, "TextFieldIntValidator");
}

void ParameterPanel::registerResources() { initQmlResources(); }

ParameterPanel::ParameterPanel(QObject* aMainWindow, DataContainer* aContainer, QWidget* aParent)
    : QQuickWidget(aParent) {
  registerResources();
  registerValidators();
  QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
  rootContext()->setContextProperty(QStringLiteral("mainWindow"), aMainWindow);
  rootContext()->setContextProperty(QStringLiteral("dataContainer"), aContainer);
  setResizeMode(QQuickWidget::SizeRootObjectToView);
  setAttribute(Qt::WA_AcceptTouchEvents);
  setFocusPolicy(Qt::StrongFocus);
  setSource(QUrl(Paths::qmlParametersWidget));
}

// The QML items go now, while the context objects still live: items left to a later deletion
// would evaluate their bindings against objects already gone.
ParameterPanel::~ParameterPanel() { setSource(QUrl()); }
