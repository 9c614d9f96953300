package com.acme.billing;

import java.util.List;
import static com.acme.util.Strings.join;
import com.acme.ledger.*;

@Service
public class A<T> implements B {
    record R(int x) {}
    void f() { var s = "import fake.X;"; }
}
