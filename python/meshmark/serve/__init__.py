"""`meshmark serve`: a web page for checking models, for people who do not use
a shell. Routes in app.py, the command behind them in backend.py (each model
read by `meshmark inspect` in a child), what the page shows of the command's
JSON in report.py, uploads in uploads.py, the private folder in store.py,
who may use it in access.py, the page itself in static/."""
