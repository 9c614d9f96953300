from __future__ import annotations
import os, sys as system
from . import sibling
from ..core.models import User, Order as O
from .sub import (a,
    b)
import importlib
from importlib import import_module as im

mod = importlib.import_module("app.plugins.x")
other = im(".relative", package=__name__)

def f():
    import json
    return json
