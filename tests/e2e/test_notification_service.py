"""Notifications go out without the window waiting for the desktop's notification service.

The stand-in service can hang: it records each Notify call and never answers it. The page
keeps running, the menu keeps responding, each call is answered in the page when the service
answers or is given up on, and the calls waiting for an answer are bounded.
"""
import os

from harness import waiting

HUNG = 20
BOUND = 32  # calls waiting for the service at once


class HungService:
    def __init__(self, w):
        self.path = os.path.join(w.env.state, "notifications.jsonl.hang")

    def __enter__(self):
        open(self.path, "w").close()
        return self

    def __exit__(self, *exc):
        os.remove(self.path)


def check_the_application_name_comes_from_the_configuration(w):
    w.shell()
    w.navigate(w.page_url("app", "/named"))
    mark = w.rec["notifications"].mark()
    w.js_value("new Notification('named'); return true;")
    [shown] = waiting.until(lambda: w.notifications(mark), 30, "the notification")
    assert shown["app_name"] == "Zanvo", shown


def check_a_hung_service_freezes_neither_the_page_nor_the_menu(w):
    w.shell()
    page = w.navigate(w.page_url("crm", "/hung-service"))
    with HungService(w):
        mark = w.rec["notifications"].mark()
        reports_mark = w.rec["reports"].mark()
        w.js_value("""
          let ticks = 0;
          setInterval(function () { e2e.report('tick', {n: ++ticks}); }, 100);
          for (let i = 0; i < %d; ++i) new Notification('hung ' + i);
          return true;""" % HUNG)
        # Waiting 1.5 s for each answer in turn would take 30 s; they all go out at once.
        waiting.until(lambda: len(w.notifications(mark)) == HUNG, 15,
                      "all notifications to reach the service")
        assert not any(n["answered"] for n in w.notifications(mark))
        # The page's timer keeps running while every call waits on the service (a main
        # thread blocked 1.5 s per call would stop it for half a minute).
        waiting.until(lambda: len(w.reports(reports_mark, kind="tick", page=page["page"])) >= 3,
                      5, "the page's timer while the service hangs")
        w.press("ctrl+r")
        load = w.wait_report(mark=reports_mark, kind="load", top=True, timeout=10,
                             what="the reload from the menu while the service hangs")
        assert load["page"] != page["page"]


def check_calls_waiting_for_a_hung_service_are_bounded(w):
    w.shell()
    w.navigate(w.page_url("app", "/bounded"))
    with HungService(w):
        mark = w.rec["notifications"].mark()
        result = w.js_value("""
          const calls = [];
          for (let i = 0; i < %d; ++i) {
            calls.push(window.__ZANVO_IPC__.invoke('plugin:notification|notify',
                                                   {options: {title: 'bounded ' + i}}));
          }
          const settled = await Promise.allSettled(calls);
          return settled.map(function (s) { return s.status === 'fulfilled' ? 'ok' : s.reason; });
        """ % (BOUND + 8))
        # The admitted calls are answered when the service gives up on them; the others at
        # once, refused.
        refused = [r for r in result if r == "too many notifications waiting for the desktop"]
        assert len(refused) == 8, result
        given_up = [r for r in result if r not in refused]
        assert len(given_up) == BOUND and all(
            r.startswith("notification not shown: ") for r in given_up), result
        waiting.until(lambda: len(w.notifications(mark)) == BOUND, 15, "the admitted ones")
    # Once the service answers again (the waiting calls have timed out), notifications flow.
    def shown_again():
        again = w.rec["notifications"].mark()
        w.js_value("new Notification('after the hang'); return true;")
        try:
            return waiting.until(lambda: [n for n in w.notifications(again)
                                          if n["summary"] == "after the hang"], 3, "one more")
        except waiting.Timeout:
            return None
    waiting.until(shown_again, 30, "a notification after the service recovered")
