library app;

import 'package:flutter/material.dart';
import 'package:core_models/user.dart' as models show User;
import '../src/util.dart' deferred as util;
export 'src/api.dart';
part 'main.g.dart';

void main() => print('import "fake.dart"; ${1 + 2}');
