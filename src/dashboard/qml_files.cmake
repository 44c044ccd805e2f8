# QML files and resources of the dashboard, relative to src/.
set(qml_files
    dashboard/qml/Main.qml
)
set(qml_singletons
)
set(qml_resources
    dashboard/assets/logo.png
)
